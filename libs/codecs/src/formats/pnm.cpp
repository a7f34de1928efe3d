// The Netpbm format record: PBM, PGM, PPM (plain and raw), PAM and PFM.
#include "codecs/pnm.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

namespace {
// "P", a kind ('1' to '7', 'F' or 'f'), then white space.
bool detect(std::span<const std::uint8_t> b) {
  if (b.size() < 3 || b[0] != 'P') return false;
  const std::uint8_t k = b[1];
  if (!((k >= '1' && k <= '7') || k == 'F' || k == 'f')) return false;
  const std::uint8_t w = b[2];
  return w == 0x09 || w == 0x0A || w == 0x0C || w == 0x0D || w == 0x20;
}
}  // namespace

extern const FormatRecord pnm_format;
constinit const FormatRecord pnm_format{
    .format = Format::Pnm,
    .variant_name = "Pnm",
    .display_name = "Netpbm",
    .extensions = {"pnm", "pbm", "pgm", "ppm", "pam", "pfm"},
    .caps = make_caps(kU8U16F32, kAll, "1110000000"),
    .maximum = std::nullopt,
    .detect = detect,
    .decode = pnm::decode,
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions&) {
          return pnm::encode(image, plan.sample_type, plan.layout);
        },
};

}  // namespace corvanthel_codecs::formats
