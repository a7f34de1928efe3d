/*
 * Predicts what an image would lose when written to a given format, without encoding it. The plan
 * picks the sample type and layout closest to the source that the format accepts, and the warnings
 * then come from comparing source and plan, from scanning the samples, and from matching the
 * metadata against the format's capabilities and the encode options. The resulting warnings are
 * plain values that are put into words separately. The format's capabilities drive most decisions,
 * with special cases for PNM, GIF and JPEG.
 */
#include "corvanthel_codecs/fidelity.hpp"

#include "corvanthel_codecs/codecs/jpeg.hpp"
#include "corvanthel_codecs/format.hpp"
#include "format_record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace corvanthel_codecs {

namespace {
std::string_view depth_label(SampleType t) {
  switch (t) {
    case SampleType::U8: return "8-bit";
    case SampleType::U16: return "16-bit";
    case SampleType::F16: return "16-bit float";
    case SampleType::F32: return "32-bit float";
  }
  return "?";
}
}  // namespace

std::string to_string(const FidelityWarning& w) {
  using K = FidelityWarning::Kind;
  switch (w.kind) {
    case K::CannotWrite: return fmt::format("{} cannot be written in this build", name(w.format));
    case K::DepthReduced:
      return fmt::format("{} will be reduced to {}", depth_label(w.from), depth_label(w.to));
    case K::HdrClipped: return "HDR values outside 0..1 will be clipped";
    case K::AlphaDiscarded: return "alpha will be discarded";
    case K::AlphaBinary: return "alpha will be reduced to on/off transparency";
    case K::CmykConverted:
      return fmt::format("CMYK will be converted to {} (not colour-managed)", name(w.layout));
    case K::Grayscale: return "colour will be converted to grayscale";
    case K::Quantized: return "colours will be quantized to a 256-colour palette";
    case K::Lossy: return "lossy compression";
    case K::IccDropped: return "ICC profile not supported; it will be dropped";
    case K::ExifDropped: return "EXIF not supported; it will be dropped";
    case K::XmpDropped: return "XMP not supported; it will be dropped";
    case K::DpiDropped: return "resolution (DPI) not supported; it will be dropped";
    case K::TextDropped: return "text metadata not supported; it will be dropped";
    case K::TooLarge:
      return fmt::format("{} ({} bytes) is too large for the format; it will be dropped", w.what,
                         w.bytes);
    case K::ExceedsMaximum:
      return fmt::format("image exceeds the format maximum of {}x{}", w.width, w.height);
  }
  return {};
}

namespace fidelity {

// One number bounds both width and height. An empty result means that no maximum is recorded or
// that the format has no record.
std::optional<std::uint32_t> format_maximum(Format f) {
  const FormatRecord* r = find_record(f);
  return r ? r->maximum : std::nullopt;
}

Plan plan(SampleType s, ChannelLayout l, Format f) {
  using CL = ChannelLayout;
  using ST = SampleType;
  // Float samples for PNM are planned as 32-bit float in grey or RGB, whatever the capability
  // lists say, so alpha is dropped and CMYK becomes RGB here.
  if (f == Format::Pnm && (s == ST::F16 || s == ST::F32))
    return {ST::F32, (l == CL::Gray || l == CL::GrayA) ? CL::Gray : CL::Rgb};
  const FormatCaps c = format::caps(f);
  // A format without alpha drops it first, so that a CMYK source stays CMYK where it can.
  if (!c.alpha) {
    if (l == CL::GrayA)
      l = CL::Gray;
    else if (l == CL::Rgba)
      l = CL::Rgb;
    else if (l == CL::CmykA)
      l = CL::Cmyk;
  }
  auto allowed_l = [&](CL x) {
    return std::find(c.layouts.begin(), c.layouts.end(), x) != c.layouts.end();
  };
  auto allowed_s = [&](ST x) {
    return std::find(c.samples.begin(), c.samples.end(), x) != c.samples.end();
  };
  // The RGB layout with the same alpha state is the second choice after the layout itself: CmykA
  // goes to Rgba, Gray to Rgb. Only then are Rgba, Rgb and the format's first layout tried.
  CL rgb_counterpart = l;
  if (l == CL::Gray || l == CL::Cmyk)
    rgb_counterpart = CL::Rgb;
  else if (l == CL::GrayA || l == CL::CmykA)
    rgb_counterpart = CL::Rgba;
  CL tl;
  if (allowed_l(l))
    tl = l;
  else if (allowed_l(rgb_counterpart))
    tl = rgb_counterpart;
  else if (allowed_l(CL::Rgba))
    tl = CL::Rgba;
  else if (allowed_l(CL::Rgb))
    tl = CL::Rgb;
  else
    tl = c.layouts.front();
  ST ts = c.samples.front();
  if (allowed_s(s)) {
    ts = s;
  } else {
    // One row per source type, indexed by the enum value, so the rows must follow the order U8,
    // U16, F16, F32. Each lists the substitutes from best to worst: a U16 source tries F32, then
    // U8, then F16. If none is allowed, the format's first sample type stays.
    static constexpr ST kPref[4][3] = {{ST::U16, ST::F32, ST::F16},
                                       {ST::F32, ST::U8, ST::F16},
                                       {ST::F32, ST::U16, ST::U8},
                                       {ST::F16, ST::U16, ST::U8}};
    for (ST p : kPref[static_cast<int>(s)])
      if (allowed_s(p)) {
        ts = p;
        break;
      }
  }
  return {ts, tl};
}

std::vector<FidelityWarning> fidelity_warnings_with(const Image& image, Format f,
                                                    const EncodeOptions& options) {
  using K = FidelityWarning::Kind;
  using ST = SampleType;
  std::vector<FidelityWarning> out;
  // The returned pointer lets the caller fill in details, but it is valid only until the next
  // push, which may move the vector's elements.
  auto push = [&](K k) {
    FidelityWarning w;
    w.kind = k;
    out.push_back(w);
    return &out.back();
  };
  const FormatCaps caps = format::caps(f);
  // Nothing else is worth reporting for a format that cannot be written, so the list ends with
  // this one warning.
  if (!caps.can_encode) {
    push(K::CannotWrite)->format = f;
    return out;
  }
  if (auto m = format_maximum(f); m && (image.width > *m || image.height > *m)) {
    auto* w = push(K::ExceedsMaximum);
    w->width = *m;
    w->height = *m;
  }
  const ST s = image.sample_type;
  const ChannelLayout S = image.layout;
  const Plan p = plan(s, S, f);
  const ST t = p.sample_type;
  const ChannelLayout L = p.layout;
  // Widening is silent: U8 to anything, and U16 or F16 to F32. Other changes warn, including U16
  // to F16, which has the same width but fewer bits of precision.
  if (s != t && s != ST::U8 && !((s == ST::U16 || s == ST::F16) && t == ST::F32)) {
    auto* w = push(K::DepthReduced);
    w->from = s;
    w->to = t;
  }
  const std::size_t samples = image.sample_count();
  if ((s == ST::F16 || s == ST::F32) && (t == ST::U8 || t == ST::U16)) {
    for (std::size_t i = 0; i < samples; ++i) {
      const float v = image.sample_normalized(i);
      // The test is negated so that NaN, for which both comparisons are false, counts as out of
      // range too.
      if (!(v >= 0.0f && v <= 1.0f)) {
        push(K::HdrClipped);
        break;
      }
    }
  }
  const std::size_t ch = channels(S);
  auto any_translucent = [&] {
    // Starts at the last channel and steps by whole pixels, so for Rgba it reads samples 3, 7, 11
    // and so on. This is meaningful only for layouts with alpha, so has_alpha is tested before
    // each call.
    for (std::size_t i = ch - 1; i < samples; i += ch)
      if (image.sample_normalized(i) < 1.0f) return true;
    return false;
  };
  // Alpha that is fully opaque throughout carries no information, so dropping it gives no warning.
  if (has_alpha(S) && !has_alpha(L) && any_translucent()) push(K::AlphaDiscarded);
  bool skip_to_icc = false;
  if (f == Format::Gif) {
    if (S == ChannelLayout::Gray) {
      push(K::Quantized);
      // The palette warning has just been added, and the flag keeps the block below from adding it
      // a second time.
      skip_to_icc = true;
    } else if (has_alpha(S) && any_translucent()) {
      push(K::AlphaBinary);
    }
  }
  if (!skip_to_icc) {
    const ColourModel sm = colour_model(S), tm = colour_model(L);
    if (sm == ColourModel::Cmyk && tm != ColourModel::Cmyk) {
      push(K::CmykConverted)->layout = L;
      if (tm == ColourModel::Gray) push(K::Grayscale);
    } else if (sm == ColourModel::Rgb && tm == ColourModel::Gray) {
      push(K::Grayscale);
    }
    if (f == Format::Gif)
      push(K::Quantized);
    else if (caps.lossy)
      push(K::Lossy);
  }
  if (image.icc && options.embed_icc) {
    // A profile describes one colour model, so it is reported as dropped when the model changes,
    // even if the format can hold profiles.
    if (!caps.icc || colour_model(S) != colour_model(L)) push(K::IccDropped);
  }
  if (options.keep_metadata) {
    const Metadata& m = image.metadata;
    if (m.exif && !caps.exif) push(K::ExifDropped);
    if (m.xmp && !caps.xmp) push(K::XmpDropped);
    if (f == Format::Jpeg) {
      // JPEG can carry EXIF and XMP, but only within a segment's size; an empty result from the
      // segment builder is reported together with the byte count.
      if (m.exif && !jpeg::exif_segment(*m.exif)) {
        auto* w = push(K::TooLarge);
        w->what = "EXIF";
        w->bytes = m.exif->size();
      }
      if (m.xmp && !jpeg::xmp_segment(*m.xmp)) {
        auto* w = push(K::TooLarge);
        w->what = "XMP";
        w->bytes = m.xmp->size();
      }
    }
    if (m.dpi && !caps.dpi) push(K::DpiDropped);
    if (!m.text.empty() && !caps.text) push(K::TextDropped);
  }
  return out;
}

}  // namespace fidelity

}  // namespace corvanthel_codecs
