// Layer styles in the manifest: every effect kind and its records written against a
// hand-written fixture and read back along both paths, the inputs each record refuses with
// their messages, and the conversion of a style's kept PSD bytes through the blob store.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "corvanthel_doc/effects_json.hpp"
#include "corvanthel_format/manifest/records.hpp"
#include "corvanthel_format/store.hpp"
#include "manifest_test_support.hpp"

namespace corvanthel_format::manifest {
namespace {

using namespace manifest_test;
using namespace corvanthel_doc::effects;
using corvanthel_color::ColorMode;
using corvanthel_doc::GradientStyle;

// A layer-like object holding a style under "effects" and the document's light, written by
// hand in the manifest layout. Every effect kind stands in it, with every paint and contour.
constexpr std::string_view kLayerStyle = R"({
  "name": "Layer 1",
  "effects": {
    "enabled": false,
    "items": [
      {
        "DropShadow": {
          "common": {
            "enabled": true,
            "blend": "Multiply",
            "opacity": 0.75
          },
          "color": {
            "mode": "Rgb",
            "c": [
              0.0,
              0.0,
              0.0,
              0.0
            ],
            "alpha": 1.0
          },
          "angle": 120.0,
          "use_global_light": true,
          "distance": 5.0,
          "spread": 0.1,
          "size": 5.0,
          "contour": "Linear",
          "anti_alias": false,
          "noise": 0.0,
          "knocks_out": true
        }
      },
      {
        "InnerShadow": {
          "common": {
            "enabled": false,
            "blend": "Normal",
            "opacity": 1.0
          },
          "color": {
            "mode": "Rgb",
            "c": [
              0.0,
              0.0,
              0.0,
              0.0
            ],
            "alpha": 1.0
          },
          "angle": 120.0,
          "use_global_light": true,
          "distance": 5.0,
          "spread": 0.1,
          "size": 5.0,
          "contour": {
            "Custom": {
              "name": "Cone",
              "points": [
                {
                  "input": 0.0,
                  "output": 0.0
                },
                {
                  "input": 0.5,
                  "output": 1.0
                },
                {
                  "input": 1.0,
                  "output": 0.0
                }
              ]
            }
          },
          "anti_alias": false,
          "noise": 0.0,
          "knocks_out": false
        }
      },
      {
        "OuterGlow": {
          "common": {
            "enabled": true,
            "blend": "Screen",
            "opacity": 0.5
          },
          "paint": {
            "Color": {
              "mode": "Rgb",
              "c": [
                1.0,
                1.0,
                0.75,
                0.0
              ],
              "alpha": 1.0
            }
          },
          "technique": "Softer",
          "spread": 0.0,
          "size": 10.0,
          "contour": "Linear",
          "anti_alias": true,
          "range": 0.5,
          "jitter": 0.0,
          "noise": 0.25,
          "source": "Edge"
        }
      },
      {
        "InnerGlow": {
          "common": {
            "enabled": true,
            "blend": "LinearDodge",
            "opacity": 1.0
          },
          "paint": {
            "Gradient": {
              "stops": [],
              "opacity_stops": [],
              "style": "Linear",
              "angle": 0.0,
              "scale": 1.0,
              "reverse": false,
              "align": true,
              "offset": [
                0.0,
                0.0
              ]
            }
          },
          "technique": "Precise",
          "spread": 0.5,
          "size": 2.0,
          "contour": "Linear",
          "anti_alias": false,
          "range": 1.0,
          "jitter": 0.1,
          "noise": 0.0,
          "source": "Center"
        }
      },
      {
        "Stroke": {
          "common": {
            "enabled": true,
            "blend": "Normal",
            "opacity": 1.0
          },
          "size": 3.0,
          "position": "Inside",
          "paint": {
            "Pattern": {
              "name": "Bubbles",
              "id": "pat-1",
              "scale": 0.5
            }
          }
        }
      },
      {
        "ColorOverlay": {
          "common": {
            "enabled": true,
            "blend": "Color",
            "opacity": 0.5
          },
          "color": {
            "mode": "Cmyk",
            "c": [
              0.0,
              1.0,
              1.0,
              0.0
            ],
            "alpha": 1.0
          }
        }
      },
      {
        "GradientOverlay": {
          "common": {
            "enabled": true,
            "blend": "Overlay",
            "opacity": 1.0
          },
          "gradient": {
            "stops": [
              [
                0.0,
                {
                  "mode": "Rgb",
                  "c": [
                    0.0,
                    0.0,
                    0.0,
                    0.0
                  ],
                  "alpha": 1.0
                }
              ],
              [
                1.0,
                {
                  "mode": "Rgb",
                  "c": [
                    1.0,
                    1.0,
                    1.0,
                    0.0
                  ],
                  "alpha": 1.0
                }
              ]
            ],
            "opacity_stops": [
              [
                0.0,
                1.0
              ],
              [
                1.0,
                0.5
              ]
            ],
            "style": "Radial",
            "angle": 90.0,
            "scale": 1.5,
            "reverse": true,
            "align": false,
            "offset": [
              0.1,
              -0.25
            ]
          },
          "dither": true
        }
      },
      {
        "PatternOverlay": {
          "common": {
            "enabled": true,
            "blend": "Normal",
            "opacity": 1.0
          },
          "name": "Tile",
          "id": "",
          "scale": 2.0,
          "angle": -45.0,
          "link": false,
          "phase": [
            3.0,
            4.0
          ]
        }
      },
      {
        "Satin": {
          "common": {
            "enabled": true,
            "blend": "Multiply",
            "opacity": 0.5
          },
          "color": {
            "mode": "Rgb",
            "c": [
              0.0,
              0.0,
              0.0,
              0.0
            ],
            "alpha": 1.0
          },
          "angle": 19.0,
          "distance": 11.0,
          "size": 14.0,
          "contour": {
            "Custom": {
              "name": "Cone",
              "points": [
                {
                  "input": 0.0,
                  "output": 0.0
                },
                {
                  "input": 0.5,
                  "output": 1.0
                },
                {
                  "input": 1.0,
                  "output": 0.0
                }
              ]
            }
          },
          "anti_alias": true,
          "invert": true
        }
      },
      {
        "BevelEmboss": {
          "enabled": true,
          "style": "InnerBevel",
          "technique": "ChiselHard",
          "depth": 1.0,
          "up": false,
          "size": 5.0,
          "soften": 0.0,
          "angle": 120.0,
          "altitude": 30.0,
          "use_global_light": true,
          "gloss_contour": "Linear",
          "highlight": {
            "enabled": true,
            "blend": "Screen",
            "opacity": 0.75
          },
          "highlight_color": {
            "mode": "Rgb",
            "c": [
              1.0,
              1.0,
              1.0,
              0.0
            ],
            "alpha": 1.0
          },
          "shadow": {
            "enabled": true,
            "blend": "Multiply",
            "opacity": 0.75
          },
          "shadow_color": {
            "mode": "Rgb",
            "c": [
              0.0,
              0.0,
              0.0,
              0.0
            ],
            "alpha": 1.0
          },
          "contour": {
            "contour": {
              "Custom": {
                "name": "Cone",
                "points": [
                  {
                    "input": 0.0,
                    "output": 0.0
                  },
                  {
                    "input": 0.5,
                    "output": 1.0
                  },
                  {
                    "input": 1.0,
                    "output": 0.0
                  }
                ]
              }
            },
            "range": 0.5,
            "anti_alias": true
          },
          "texture": {
            "name": "Noise",
            "id": "pat-2",
            "scale": 1.0,
            "depth": -1.0,
            "invert": false,
            "link": true,
            "phase": [
              0.0,
              0.5
            ]
          }
        }
      },
      {
        "BevelEmboss": {
          "enabled": true,
          "style": "Emboss",
          "technique": "Smooth",
          "depth": 1.0,
          "up": false,
          "size": 5.0,
          "soften": 0.0,
          "angle": 120.0,
          "altitude": 30.0,
          "use_global_light": true,
          "gloss_contour": "Linear",
          "highlight": {
            "enabled": true,
            "blend": "Screen",
            "opacity": 0.75
          },
          "highlight_color": {
            "mode": "Rgb",
            "c": [
              1.0,
              1.0,
              1.0,
              0.0
            ],
            "alpha": 1.0
          },
          "shadow": {
            "enabled": true,
            "blend": "Multiply",
            "opacity": 0.75
          },
          "shadow_color": {
            "mode": "Rgb",
            "c": [
              0.0,
              0.0,
              0.0,
              0.0
            ],
            "alpha": 1.0
          },
          "contour": null,
          "texture": null
        }
      }
    ],
    "psd_raw": "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262",
    "reference": [
      10.5,
      -3.0
    ]
  },
  "global_light": {
    "angle": 120.0,
    "altitude": 30.0
  }
})";
// The text of a default-built style inside an object. It has no "name" member, so the test that
// uses it adds one before comparing.
constexpr std::string_view kEmptyStyle = R"({
  "effects": {
    "enabled": true,
    "items": [],
    "psd_raw": null,
    "reference": null
  }
})";

// Three components and a 0 in the fourth slot, as the Rgb colors in the fixture have it.
const Color kBlack{ColorMode::Rgb, {0, 0, 0, 0}, 1};
const Color kWhite{ColorMode::Rgb, {1, 1, 1, 0}, 1};

// Rises from 0 to 1 at the middle and falls back. It stands in the fixture three times: in the
// inner shadow, the satin and the contour of the first bevel.
Contour cone() { return Contour{Contour::Custom{"Cone", {{0, 0}, {0.5f, 1}, {1, 0}}}}; }
Contour linear() { return Contour{Contour::Linear{}}; }

// The same gradient as the fixture's overlay. Values such as 0.1f have no exact binary form, so
// the fixture also pins that the writer gives the short text 0.1 and not the longer digits of the
// widened number.
Gradient radial() {
  return Gradient{{{0.0f, kBlack}, {1.0f, kWhite}},
                  {{0.0f, 1.0f}, {1.0f, 0.5f}},
                  GradientStyle::Radial,
                  90,
                  1.5f,
                  true,
                  false,
                  {0.1f, -0.25f}};
}
// A gradient without a single stop, which the reader accepts and keeps as it is. The inner glow of
// the fixture uses it.
Gradient empty_gradient() {
  return Gradient{{}, {}, GradientStyle::Linear, 0, 1, false, true, {0, 0}};
}

// Positional, in the order of the fixture's keys: common settings, color, angle, global light,
// distance, spread, size, contour, anti-alias, noise and knock-out. The inner shadow and the
// shadow input cases start from this value too, so a change here reaches further than one effect.
Shadow drop_shadow() {
  return Shadow{
      {true, BlendMode::Multiply, 0.75f}, kBlack, 120, true, 5, 0.1f, 5, linear(), false, 0, true};
}

// All 17 members by position, with both optional sub-effects set. The fixture's first bevel and
// the bevel input cases depend on these values.
Bevel bevel() {
  return Bevel{true,
               BevelStyle::InnerBevel,
               BevelTechnique::ChiselHard,
               1,
               false,
               5,
               0,
               120,
               30,
               true,
               linear(),
               FxCommon{true, BlendMode::Screen, 0.75f},
               kWhite,
               FxCommon{true, BlendMode::Multiply, 0.75f},
               kBlack,
               BevelContour{cone(), 0.5f, true},
               BevelTexture{"Noise", "pat-2", 1, -1, false, true, {0, 0.5f}}};
}

// Wraps a plain record into the effect kind that carries it. Drop and inner shadow share one
// record type, as do the two glows, so the kind has to be named by the caller:
// `carried<Effect::InnerShadow>(inner)`.
template <typename Kind, typename Record>
Effect carried(const Record& r) {
  Kind k{};
  // Assigns the record part of the kind through a reference to that part, so no member has to be
  // listed here when a record grows.
  static_cast<Record&>(k) = r;
  return Effect{k};
}

// Builds in memory what `kLayerStyle` spells out as text. The two are kept by hand, so a change to
// one needs the same change in the other.
Effects full_style() {
  Shadow inner = drop_shadow();
  // Three members are changed against the drop shadow, so the two shadows in the fixture differ
  // and a mix-up of their kinds would show.
  inner.common = {false, BlendMode::Normal, 1};
  inner.contour = cone();
  inner.knocks_out = false;
  // The outer glow is painted with a color, the inner glow with a gradient and the stroke with a
  // pattern, which covers the three kinds of paint.
  const Glow outer{{true, BlendMode::Screen, 0.5f},
                   FxPaint{Color{ColorMode::Rgb, {1, 1, 0.75f, 0}, 1}},
                   GlowTechnique::Softer,
                   0,
                   10,
                   linear(),
                   true,
                   0.5f,
                   0,
                   0.25f,
                   GlowSource::Edge};
  const Glow inner_glow{{true, BlendMode::LinearDodge, 1},
                        FxPaint{empty_gradient()},
                        GlowTechnique::Precise,
                        0.5f,
                        2,
                        linear(),
                        false,
                        1,
                        0.1f,
                        0,
                        GlowSource::Center};
  const StrokeFx stroke{{true, BlendMode::Normal, 1},
                        3,
                        StrokePosition::Inside,
                        FxPaint{FxPaint::Pattern{"Bubbles", "pat-1", 0.5f}}};
  const Satin satin{{true, BlendMode::Multiply, 0.5f}, kBlack, 19, 11, 14, cone(), true, true};
  Bevel plain = bevel();
  // Without its contour and texture this second bevel makes the writer put out null for both,
  // which the first one cannot show.
  plain.contour.reset();
  plain.texture.reset();
  plain.style = BevelStyle::Emboss;
  plain.technique = BevelTechnique::Smooth;

  Effects m;
  // Differs from the default, which is true, so a reader that skipped the key would be noticed.
  m.enabled = false;
  // The order is that of the fixture, since the list is written as it stands. There are eleven
  // items for ten kinds, because the bevel appears twice.
  m.items = {
      carried<Effect::DropShadow>(drop_shadow()),
      carried<Effect::InnerShadow>(inner),
      carried<Effect::OuterGlow>(outer),
      carried<Effect::InnerGlow>(inner_glow),
      carried<Effect::Stroke>(stroke),
      Effect{Effect::ColorOverlay{{true, BlendMode::Color, 0.5f},
                                  Color{ColorMode::Cmyk, {0, 1, 1, 0}, 1}}},
      Effect{Effect::GradientOverlay{{true, BlendMode::Overlay, 1}, radial(), true}},
      Effect{
          Effect::PatternOverlay{{true, BlendMode::Normal, 1}, "Tile", "", 2, -45, false, {3, 4}}},
      carried<Effect::Satin>(satin),
      carried<Effect::BevelEmboss>(bevel()),
      carried<Effect::BevelEmboss>(plain),
  };
  // Empty kept bytes, stored under the hash of no bytes.
  m.psd_raw = corvanthel_doc::share_bytes({});
  // A half and a negative value, so that neither the fraction nor the sign can get lost unnoticed.
  m.reference = std::pair<double, double>{10.5, -3.0};
  return m;
}

// Writes the object around a style by hand, in the shape of `kLayerStyle`. A null `light` leaves
// out the "global_light" key altogether, which is what the empty style needs.
std::string layer_text(const Effects& m, const GlobalLight* light) {
  std::string out;
  // The writer puts its text into `out`, so the object has to be closed before the string is
  // returned.
  json::Writer w(out);
  w.begin_object();
  w.key("name").string("Layer 1");
  w.key("effects");
  write_any(w, m);
  if (light) {
    w.key("global_light");
    write_json(w, *light);
  }
  w.end_object();
  return out;
}

TEST(ManifestEffects, StyleWithEveryKindIsWrittenAsFixtureAndReadsBack) {
  const Effects style = full_style();
  const GlobalLight light{120, 30};
  EXPECT_EQ(layer_text(style, &light), kLayerStyle);
  // The read starts from the handwritten fixture and not from the text just produced, so a mistake
  // made alike by writer and reader cannot cancel itself out.
  const json::Value tree = json::parse(kLayerStyle).value();
  // The same tree is read along both paths, which differ in what they accept elsewhere but have to
  // agree on well-formed text.
  for (auto source : {kTree, kBuffered}) {
    // Each pass starts from a fresh blank style, so values left from the first path cannot make
    // the second one pass.
    Effects read = blank<Effects>();
    EXPECT_TRUE(read_any(*tree.find("effects"), source, read).has_value());
    EXPECT_TRUE(read == style);
    EXPECT_EQ(json::read<GlobalLight>(*tree.find("global_light"), source).value(), light);
  }
  // Each effect alone reads back equal too, so a mistake cannot hide behind another.
  for (const Effect& e : style.items) {
    // Adds the effect's kind to a failure message, as the comparisons below print just true or
    // false.
    SCOPED_TRACE(std::string(kind_name(e)));
    EXPECT_TRUE(read_ok<Effect>(pretty(e), kTree) == e);
    EXPECT_TRUE(read_ok<Effect>(pretty(e), kBuffered) == e);
  }
}

TEST(ManifestEffects, EmptyStyleIsWrittenWithNullsAndReadsBack) {
  const Effects empty;
  // The fixture has no name, while the writer puts one out first. Inserting at position 1, right
  // behind the opening brace, makes the two texts equal. The null light keeps "global_light" out
  // of the text.
  EXPECT_EQ(layer_text(empty, nullptr).substr(0),
            std::string(kEmptyStyle).insert(1, "\n  \"name\": \"Layer 1\","));
  // The style by itself, without the surrounding object and so one indentation level further left.
  expect_fixture(empty, R"({
  "enabled": true,
  "items": [],
  "psd_raw": null,
  "reference": null
})");
}

TEST(ManifestEffects, KeysInAnyOrderAndUnknownKeysReadTheSame) {
  const Effects style = full_style();
  // Rewrite the fixture as a value tree with an extra key in every object: the tree orders keys
  // by their bytes, so the text also has them in another order than written.
  json::Value tree = json::parse(kLayerStyle).value();
  // A walk with an explicit stack in place of recursion. The order of the visits does not matter,
  // since each object is changed independently of the others.
  std::vector<json::Value*> stack{&tree};
  while (!stack.empty()) {
    json::Value* v = stack.back();
    stack.pop_back();
    if (v->is_object()) {
      // Only records, not the one-key objects of variants, may take a key they do not define.
      // It goes in before the members are visited, as inserting moves them.
      if (v->as_object().size() > 1)
        v->as_object().insert_or_assign("zz_unknown", json::Array{1, "x", nullptr});
      // The array just added is pushed as well; its elements are not containers, so the walk comes
      // to an end there.
      for (auto& [k, child] : v->as_object()) stack.push_back(&child);
    } else if (v->is_array()) {
      // Arrays are not resized during the walk, so pointers to their elements stay valid while
      // they wait on the stack.
      for (auto& child : v->as_array()) stack.push_back(&child);
    }
  }
  // Just the style is taken out, as the name and the light around it are not part of the record.
  const std::string text = json::write_compact(*tree.find("effects"));
  EXPECT_TRUE(read_ok<Effects>(text, kTree) == style);
  EXPECT_TRUE(read_ok<Effects>(text, kBuffered) == style);
}

TEST(ManifestEffects, StyleRecordInputs) {
  // The two forms differ over "psd_raw": an object may leave it out, but an array must hold at
  // least a null in its place, so `[false, []]` is too short and `[false, [], null]` reads. The
  // reference may be missing in both. An element too many is refused on both paths, in different
  // words.
  expect_cases<Effects>({
      {R"({"enabled": true, "items": []})", "ok", nullptr},
      {R"({"psd_raw": null})", "missing field `enabled`", nullptr},
      {R"({"enabled": true})", "missing field `items`", nullptr},
      {R"([false, []])", "invalid length 2, expected struct EffectsM with 4 elements", nullptr},
      {R"([false, [], null])", "ok", nullptr},
      {R"([false, [], "k", [1, 2]])", "ok", nullptr},
      {R"([false, [], null, null, 5])", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"("style")", "invalid type: string \"style\", expected struct EffectsM", nullptr},
      {R"({"enabled": 1, "items": []})", "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"enabled": true, "items": {}})", "invalid type: map, expected a sequence", nullptr},
      {R"({"enabled": true, "items": [], "psd_raw": 5})",
       "invalid type: integer `5`, expected a string", nullptr},
      {R"({"enabled": true, "items": [], "reference": [1]})",
       "invalid length 1, expected a tuple of size 2", nullptr},
      {R"({"enabled": true, "items": [], "reference": [1, 2, 3]})",
       "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"enabled": true, "items": [], "reference": {"x": 1}})",
       "invalid type: map, expected a tuple of size 2", nullptr},
      // The first bad effect ends the read of the list.
      {R"({"enabled": true, "items": [{"ColorOverlay": [{"enabled": true, "blend": "Normal", "opacity": 1},
          ["Rgb", [0, 0, 0, 0], 1]]}, {"Glow": {}}]})",
       "invalid type: sequence, expected struct variant",
       "unknown variant `Glow`, expected one of `DropShadow`, `InnerShadow`, `OuterGlow`, "
       "`InnerGlow`, `Stroke`, "
       "`ColorOverlay`, `GradientOverlay`, `PatternOverlay`, `Satin`, `BevelEmboss`"},
  });
  // Three values leave the reference to its default, so the result equals a new style with just
  // the switch turned off.
  const auto three = read_ok<Effects>(R"([false, [], null])", kTree);
  Effects disabled;
  disabled.enabled = false;
  EXPECT_EQ(three, disabled);
  const auto with_values = read_ok<Effects>(R"([true, [], "k", [1, 2]])", kBuffered);
  // The bytes are dereferenced on the next line, so their absence ends the test.
  ASSERT_TRUE(with_values.psd_raw);
  // The store used by these tests resolves the key "k" to that one character, which shows that the
  // string is looked up as a key.
  EXPECT_EQ(*with_values.psd_raw, std::vector<std::uint8_t>{'k'});
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template arguments.
  EXPECT_EQ(with_values.reference, (std::optional<std::pair<double, double>>({1.0, 2.0})));
}

// ---- One effect ------------------------------------------------------------------------------

constexpr const char* kCommon = R"({"enabled": true, "blend": "Normal", "opacity": 1})";
// The same color as `kBlack`, as text. The stroke test relies on that when it compares the two.
constexpr const char* kColorText = R"({"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1})";

// Puts a body under its kind as a one-key object, the form in which an effect stands in the list.
// The body is pasted in as it is and must be valid JSON.
std::string effect(const char* kind, const std::string& body) {
  return std::string("{\"") + kind + "\": " + body + "}";
}

// The compact text of a record's object `base` with members replaced (a null text erases).
std::string edited(const json::Value& base,
                   std::initializer_list<std::pair<const char*, const char*>> changes) {
  // Works on a copy, so one base tree can serve many cases.
  json::Value v = base;
  for (const auto& [key, text] : changes) {
    // A null pointer removes the member, while the text "null" sets it to a JSON null. The readers
    // can treat the two differently, so both are needed.
    if (text == nullptr) {
      v.as_object().erase(key);
    } else {
      // Adds the member if the record does not have it, which is also how the cases with unknown
      // keys are made.
      v.as_object().insert_or_assign(key, json::parse(text).value());
    }
  }
  return json::write_compact(v);
}

TEST(ManifestEffects, EffectShapes) {
  // The common tail of the messages for an unknown kind. It lists the kinds in the order of the
  // reader, so adding a kind means changing it here and in the style cases.
  const std::string ten =
      "expected one of `DropShadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `Stroke`, "
      "`ColorOverlay`, "
      "`GradientOverlay`, `PatternOverlay`, `Satin`, `BevelEmboss`";
  const std::string glow = "unknown variant `Glow`, " + ten;
  // The body is an array of common settings and color. It is complete, so the form itself is what
  // decides the outcome.
  const std::string overlay =
      effect("ColorOverlay", std::string("[") + kCommon + ", " + kColorText + "]");
  const std::string overlay_short = effect("ColorOverlay", std::string("[") + kCommon + "]");
  // Four of the seven members, up to the scale, which is the last one without a default. The
  // three-value text below stops just before it.
  const std::string pattern4 =
      effect("PatternOverlay", std::string("[") + kCommon + R"(, "n", "i", 2])");
  const std::string pattern3 =
      effect("PatternOverlay", std::string("[") + kCommon + R"(, "n", "i"])");
  // The members stand in reverse order to show that an object body does not depend on it.
  const std::string pattern_obj =
      effect("PatternOverlay",
             std::string(R"({"scale": 2, "id": "i", "name": "n", "common": )") + kCommon + "}");
  const std::string pattern_no_scale = effect(
      "PatternOverlay", std::string(R"({"id": "i", "name": "n", "common": )") + kCommon + "}");
  // The gradient inside is an array and is accepted; the error reported is the "dither" missing
  // after it.
  const std::string gradient_no_dither =
      effect("GradientOverlay",
             std::string(R"({"common": )") + kCommon + R"(, "gradient": [[], [], "Linear", 0, 1,
          false, true, [0, 0]]})");
  // Kinds fall into two groups. `ColorOverlay`, `GradientOverlay` and `PatternOverlay` hold their
  // members directly: from the tree their body must be an object, while the buffered path also
  // takes an array. The others carry a record of their own, so the message for a wrong body names
  // that record, such as `Shadow`. An object with two keys or none is refused for its key count,
  // whatever its kinds are.
  expect_cases<Effect>({
      {R"({"Glow": {}})", glow.c_str(), nullptr},
      {R"({"ColorOverlay": {}, "Satin": {}})", "invalid value: map, expected map with a single key",
       nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"("ColorOverlay")", "invalid type: unit variant, expected struct variant", nullptr},
      {R"("DropShadow")", "invalid type: unit variant, expected newtype variant", nullptr},
      {R"("Satin")", "invalid type: unit variant, expected newtype variant", nullptr},
      {"[]", "invalid type: sequence, expected string or map", nullptr},
      {"true", "invalid type: boolean `true`, expected string or map", nullptr},
      {R"({"DropShadow": null})", "invalid type: null, expected struct Shadow", nullptr},
      {R"({"Satin": null})", "invalid type: null, expected struct Satin", nullptr},
      {R"({"BevelEmboss": "x"})", "invalid type: string \"x\", expected struct Bevel", nullptr},
      {R"({"ColorOverlay": {}})", "missing field `common`", nullptr},
      {R"({"ColorOverlay": 3})", "invalid type: integer `3`, expected struct variant", nullptr},
      {overlay.c_str(), "invalid type: sequence, expected struct variant", "ok"},
      {overlay_short.c_str(), "invalid type: sequence, expected struct variant",
       "invalid length 1, expected struct variant Effect::ColorOverlay with 2 elements"},
      {pattern_obj.c_str(), "ok", nullptr},
      {pattern_no_scale.c_str(), "missing field `scale`", nullptr},
      {pattern4.c_str(), "invalid type: sequence, expected struct variant", "ok"},
      {pattern3.c_str(), "invalid type: sequence, expected struct variant",
       "invalid length 3, expected struct variant Effect::PatternOverlay with 7 elements"},
      {gradient_no_dither.c_str(), "missing field `dither`", nullptr},
  });
  // Missing pattern keys take their defaults: angle 0, link true, phase 0, 0.
  const Effect::PatternOverlay expected{{true, BlendMode::Normal, 1}, "n", "i", 2, 0, true, {0, 0}};
  EXPECT_TRUE(read_ok<Effect>(pattern_obj, kTree) == Effect{expected});
  // Four values in array form lead to the same overlay as the object with its three defaults.
  EXPECT_TRUE(read_ok<Effect>(pattern4, kBuffered) == Effect{expected});
}

TEST(ManifestEffects, CommonSettingsContoursAndLight) {
  // The members have no defaults, so the first missing one in record order is named: `{"blend":
  // "Normal"}` lacks two and reports "enabled". Blend names are matched by case. An opacity of 75
  // passes, because the reader checks the type and not the range.
  expect_cases<FxCommon>({
      {R"({"enabled": true, "blend": "Normal", "opacity": 75})", "ok", nullptr},
      {R"({"enabled": true, "opacity": 1})", "missing field `blend`", nullptr},
      {R"({"blend": "Normal"})", "missing field `enabled`", nullptr},
      {R"({"enabled": 1, "blend": "Normal", "opacity": 1})",
       "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"enabled": true, "blend": "normal", "opacity": 1})",
       "unknown variant `normal`, expected one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, "
       "`Multiply`, "
       "`ColorBurn`, `LinearBurn`, `DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, "
       "`LinearDodge`, `LighterColor`, "
       "`Overlay`, `SoftLight`, `HardLight`, `VividLight`, `LinearLight`, `PinLight`, `HardMix`, "
       "`Difference`, "
       "`Exclusion`, `Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`",
       nullptr},
      {R"([true, "Normal", 0.5])", "ok", nullptr},
      {R"([true, "Normal"])", "invalid length 2, expected struct FxCommon with 3 elements",
       nullptr},
      {R"([true, "Normal", 0.5, 1])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"("common")", "invalid type: string \"common\", expected struct FxCommon", nullptr},
  });
  EXPECT_EQ(
      read_ok<FxCommon>(R"({"enabled": true, "blend": "Normal", "opacity": 1})", kTree).opacity,
      1.0f);
  // The 75 is kept as it is, neither clamped to 1 nor taken as a percentage.
  EXPECT_EQ(
      read_ok<FxCommon>(R"({"enabled": true, "blend": "Normal", "opacity": 75})", kTree).opacity,
      75.0f);
  EXPECT_EQ(read_ok<FxCommon>(R"([true, "Normal", 0.5])", kTree),
            (FxCommon{true, BlendMode::Normal, 0.5f}));

  // `Linear` has no content and can be given as a string or as a one-key object holding null; the
  // buffered path also takes an empty object there. `Custom` needs a name and points, though the
  // list of points may be empty. As with the overlays, its array form is accepted on the buffered
  // path but not from the tree.
  expect_cases<Contour>({
      {R"("Linear")", "ok", nullptr},
      {R"({"Linear": null})", "ok", nullptr},
      {R"({"Linear": {}})", "invalid type: map, expected unit", "ok"},
      {R"({"Linear": 0})", "invalid type: integer `0`, expected unit", nullptr},
      {R"("linear")", "unknown variant `linear`, expected `Linear` or `Custom`", nullptr},
      {R"("Custom")", "invalid type: unit variant, expected struct variant", nullptr},
      {R"({"Custom": {"name": "c", "points": []}})", "ok", nullptr},
      {R"({"Custom": {"points": []}})", "missing field `name`", nullptr},
      {R"({"Custom": {}})", "missing field `name`", nullptr},
      {R"({"Custom": {"name": "c"}})", "missing field `points`", nullptr},
      {R"({"Custom": {"name": 1, "points": []}})", "invalid type: integer `1`, expected a string",
       nullptr},
      {R"({"Custom": ["c", [[0, 0]]]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"Custom": ["c"]})", "invalid type: sequence, expected struct variant",
       "invalid length 1, expected struct variant Contour::Custom with 2 elements"},
      {R"({"Custom": ["c", [], 1]})", "invalid type: sequence, expected struct variant",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"Custom": null})", "invalid type: null, expected struct variant", nullptr},
  });
  EXPECT_EQ(read_ok<Contour>(R"({"Custom": {"name": "c", "points": []}})", kTree),
            (Contour{Contour::Custom{"c", {}}}));
  // Both spellings of the linear contour lead to the same value.
  EXPECT_EQ(read_ok<Contour>(R"({"Linear": null})", kTree), linear());

  // Neither number has a default, and a null light is refused, not replaced by a standard one.
  expect_cases<GlobalLight>({
      {"[120, 30]", "ok", nullptr},
      {R"({"angle": 120})", "missing field `altitude`", nullptr},
      {R"({"altitude": 30})", "missing field `angle`", nullptr},
      {"[120]", "invalid length 1, expected struct GlobalLight with 2 elements", nullptr},
      {"null", "invalid type: null, expected struct GlobalLight", nullptr},
  });
  EXPECT_EQ(read_ok<GlobalLight>("[120, 30]", kTree), (GlobalLight{120, 30}));
}

TEST(ManifestEffects, GradientsAndPaints) {
  // The cases start from the written text of a valid gradient, so each one differs from an
  // accepted input just by the change it names.
  const json::Value base = json::parse(pretty(radial())).value();
  const std::string no_offset = edited(base, {{"offset", nullptr}});
  // Two members are removed at once to see which one is reported: the angle, as it comes first in
  // the record.
  const std::string no_angle_reverse = edited(base, {{"angle", nullptr}, {"reverse", nullptr}});
  const std::string no_style_offset = edited(base, {{"style", nullptr}, {"offset", nullptr}});
  // Both keys are unknown to a gradient. "dither" belongs to the overlay around it, not to the
  // gradient itself.
  const std::string extra = edited(base, {{"midpoints", "[0.5]"}, {"dither", "true"}});
  const std::string int_angle = edited(base, {{"angle", "90"}});
  const std::string reverse0 = edited(base, {{"reverse", "0"}});
  const std::string short_stop = edited(base, {{"stops", "[[0.5]]"}});
  const std::string long_stop = edited(base, {{"opacity_stops", "[[0.5, 1, 2]]"}});
  const std::string stop_number = edited(base, {{"stops", "[1]"}});
  const std::string stops_map = edited(base, {{"stops", "{}"}});
  const std::string lower_style = edited(base, {{"style", "\"linear\""}});
  // A style name may also be given as a one-key object holding null.
  const std::string radial_map = edited(base, {{"style", "{\"Radial\": null}"}});
  // The eight members are required in both forms, so seven array values are one too few. A stop is
  // a pair: one value is too short and three are too long, the latter worded differently on the
  // two paths.
  expect_cases<Gradient>({
      {no_offset.c_str(), "missing field `offset`", nullptr},
      {no_angle_reverse.c_str(), "missing field `angle`", nullptr},
      {no_style_offset.c_str(), "missing field `style`", nullptr},
      {extra.c_str(), "ok", nullptr},
      {int_angle.c_str(), "ok", nullptr},
      {radial_map.c_str(), "ok", nullptr},
      {reverse0.c_str(), "invalid type: integer `0`, expected a boolean", nullptr},
      {short_stop.c_str(), "invalid length 1, expected a tuple of size 2", nullptr},
      {long_stop.c_str(), "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {stop_number.c_str(), "invalid type: integer `1`, expected a tuple of size 2", nullptr},
      {stops_map.c_str(), "invalid type: map, expected a sequence", nullptr},
      {lower_style.c_str(),
       "unknown variant `linear`, expected one of `Linear`, `Radial`, `Angle`, `Reflected`, "
       "`Diamond`",
       nullptr},
      {R"([[], [], "Linear", 0, 1, false, true, [0, 0]])", "ok", nullptr},
      {R"([[], [], "Linear", 0, 1, false, true])",
       "invalid length 7, expected struct Gradient with 8 elements", nullptr},
      {"null", "invalid type: null, expected struct Gradient", nullptr},
  });
  // Equality with the unchanged gradient shows that the unknown keys leave no trace.
  EXPECT_EQ(read_ok<Gradient>(extra, kTree), radial());
  // The integer 90 and the written 90.0 give the same angle.
  EXPECT_EQ(read_ok<Gradient>(int_angle, kTree), radial());
  EXPECT_EQ(read_ok<Gradient>(R"([[], [], "Linear", 0, 1, false, true, [0, 0]])", kTree),
            empty_gradient());
  // Stops out of order and at equal positions are kept as they are.
  Gradient unsorted = radial();
  // Positions fall from 1 to 0.5 and then repeat. Sorting or merging the stops on load would
  // change the record and make the comparison fail.
  unsorted.stops = {{1.0f, kWhite}, {0.5f, kBlack}, {0.5f, kWhite}};
  unsorted.opacity_stops = {{0.75f, 0.0f}, {0.25f, 1.0f}};
  EXPECT_EQ(read_ok<Gradient>(pretty(unsorted), kBuffered), unsorted);

  // A color or a gradient is a record of its own, so an empty array reaches the gradient's reader
  // and is reported as length 0. A pattern holds its members directly and follows the overlay rule
  // for arrays. Its three members are required; there are no defaults as in the pattern overlay.
  expect_cases<FxPaint>({
      {R"({"Pattern": {"id": "x", "scale": 1}})", "missing field `name`", nullptr},
      {R"({"Pattern": {"scale": 1, "id": "x", "name": "n"}})", "ok", nullptr},
      {R"({"Pattern": {"name": "n", "id": "x"}})", "missing field `scale`", nullptr},
      {R"("Color")", "invalid type: unit variant, expected newtype variant", nullptr},
      {R"("Gradient")", "invalid type: unit variant, expected newtype variant", nullptr},
      {R"("Pattern")", "invalid type: unit variant, expected struct variant", nullptr},
      {R"({"Pattern": 5})", "invalid type: integer `5`, expected struct variant", nullptr},
      {R"({"Color": {}, "Pattern": {}})", "invalid value: map, expected map with a single key",
       nullptr},
      {R"({"Fill": {}})", "unknown variant `Fill`, expected one of `Color`, `Gradient`, `Pattern`",
       nullptr},
      {R"({"Color": 1})", "invalid type: integer `1`, expected struct Color", nullptr},
      {R"({"Gradient": []})", "invalid length 0, expected struct Gradient with 8 elements",
       nullptr},
      {R"({"Pattern": ["n", "x", 1]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"Pattern": ["n", "x"]})", "invalid type: sequence, expected struct variant",
       "invalid length 2, expected struct variant FxPaint::Pattern with 3 elements"},
      {R"({"Pattern": ["n", "x", 1, 2]})", "invalid type: sequence, expected struct variant",
       "invalid length 4, expected 3 elements in sequence"},
  });
  EXPECT_EQ(read_ok<FxPaint>(R"({"Pattern": {"scale": 1, "id": "x", "name": "n"}})", kTree),
            (FxPaint{FxPaint::Pattern{"n", "x", 1.0f}}));
}

TEST(ManifestEffects, ShadowGlowStrokeAndSatinInputs) {
  const json::Value shadow = json::parse(pretty(drop_shadow())).value();
  // The size comes before the noise in the record, so it is the one reported.
  const std::string no_size_noise = edited(shadow, {{"size", nullptr}, {"noise", nullptr}});
  const std::string int_size = edited(shadow, {{"size", "5"}});
  const std::string aa1 = edited(shadow, {{"anti_alias", "1"}});
  // A null is not the same as a wrong number here, but it is refused as well: a boolean without a
  // default has no empty value.
  const std::string knocks = edited(shadow, {{"knocks_out", "null"}});
  expect_cases<Shadow>({
      {no_size_noise.c_str(), "missing field `size`", nullptr},
      {int_size.c_str(), "ok", nullptr},
      {aa1.c_str(), "invalid type: integer `1`, expected a boolean", nullptr},
      {knocks.c_str(), "invalid type: null, expected a boolean", nullptr},
  });
  EXPECT_EQ(read_ok<Shadow>(int_size, kTree), drop_shadow());

  // The array form: ten values are too few, eleven read.
  json::Array values;
  // The keys are listed in record order on purpose. The tree sorts its keys by their bytes, so
  // walking over the object would put the values into the wrong places.
  for (const char* key : {"common", "color", "angle", "use_global_light", "distance", "spread",
                          "size", "contour", "anti_alias", "noise", "knocks_out"})
    values.push_back(*shadow.find(key));
  // Written before the last value is removed, as the shorter text is made from the same array.
  const std::string eleven = json::write_compact(values);
  values.pop_back();
  // Wrapped as an effect, the array also shows that a kind carrying a record takes the array form
  // on both paths, unlike the overlays.
  const std::string ten = effect("InnerShadow", json::write_compact(values));
  expect_cases<Effect>(
      {{ten.c_str(), "invalid length 10, expected struct Shadow with 11 elements", nullptr}});
  EXPECT_EQ(read_ok<Shadow>(eleven, kTree), drop_shadow());

  // A glow with a plain color as its paint, so the cases below can swap single members.
  const json::Value glow = json::parse(pretty(Glow{{true, BlendMode::Screen, 0.5f},
                                                   FxPaint{kBlack},
                                                   GlowTechnique::Softer,
                                                   0,
                                                   10,
                                                   linear(),
                                                   true,
                                                   0.5f,
                                                   0,
                                                   0.25f,
                                                   GlowSource::Center}))
                               .value();
  // A glow has no "color" member, so the color is skipped as unknown and the paint is reported as
  // missing.
  const std::string color_not_paint = edited(glow, {{"paint", nullptr}, {"color", kColorText}});
  const std::string precise = edited(glow, {{"technique", "\"precise\""}});
  const std::string source = edited(glow, {{"source", "\"Middle\""}});
  // With two names to choose from, the message joins them with "or"; lists of three and more begin
  // with "one of".
  expect_cases<Glow>({
      {color_not_paint.c_str(), "missing field `paint`", nullptr},
      {precise.c_str(), "unknown variant `precise`, expected `Softer` or `Precise`", nullptr},
      {source.c_str(), "unknown variant `Middle`, expected `Center` or `Edge`", nullptr},
      {"[]", "invalid length 0, expected struct Glow with 11 elements", nullptr},
  });

  // Four values with the paint in its one-key object form, which is needed even though the stroke
  // around it is an array.
  const std::string stroke_array =
      std::string("[") + kCommon + R"(, 3, "Outside", {"Color": )" + kColorText + "}]";
  // The same stroke with a surplus value at its end.
  const std::string stroke_five =
      std::string("[") + kCommon + R"(, 3, "Outside", {"Color": )" + kColorText + "}, 1]";
  const json::Value stroke = json::parse(stroke_array).value();
  // The stroke is a record, so the array form reads on both paths; the fifth value is refused with
  // a different message on each.
  expect_cases<StrokeFx>({
      {stroke_array.c_str(), "ok", nullptr},
      {stroke_five.c_str(), "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {"null", "invalid type: null, expected struct StrokeFx", nullptr},
  });
  EXPECT_EQ(read_ok<StrokeFx>(stroke_array, kTree),
            (StrokeFx{{true, BlendMode::Normal, 1}, 3, StrokePosition::Outside, FxPaint{kBlack}}));
  (void)stroke;

  // Positions are plain names. The object form needs exactly one key, and its content is null, or
  // an empty object on the buffered path. A number is refused on both paths, so a position cannot
  // be chosen by its index.
  expect_cases<StrokePosition>({
      {R"("inside")", "unknown variant `inside`, expected one of `Outside`, `Inside`, `Center`",
       nullptr},
      {R"({"Center": null})", "ok", nullptr},
      {R"({"Center": {}})", "invalid type: map, expected unit", "ok"},
      {R"({"Center": 0})", "invalid type: integer `0`, expected unit", nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Inside": null, "Center": null})", "invalid value: map, expected map with a single key",
       nullptr},
      {"2", "invalid type: integer `2`, expected string or map", nullptr},
  });

  const Satin satin{{true, BlendMode::Multiply, 0.5f}, kBlack, 19, 11, 14, cone(), true, true};
  const json::Value satin_tree = json::parse(pretty(satin)).value();
  // Removing two members shows that the distance, which stands earlier in the record, is the one
  // named.
  const std::string no_distance_invert =
      edited(satin_tree, {{"invert", nullptr}, {"distance", nullptr}});
  // Opacity belongs to the common settings and not to the satin itself. At this level the key is
  // unknown, so its unsuitable text value does not matter.
  const std::string extra_opacity = edited(satin_tree, {{"opacity", "\"half\""}});
  // A number written as a string is not converted.
  const std::string angle_text = edited(satin_tree, {{"angle", "\"90\""}});
  expect_cases<Satin>({
      {no_distance_invert.c_str(), "missing field `distance`", nullptr},
      {extra_opacity.c_str(), "ok", nullptr},
      {angle_text.c_str(), "invalid type: string \"90\", expected f32", nullptr},
      {"[]", "invalid length 0, expected struct Satin with 8 elements", nullptr},
      {R"([{"enabled": true, "blend": "Normal", "opacity": 1}, ["Rgb", [0, 0, 0, 0], 1], 1])",
       "invalid length 3, expected struct Satin with 8 elements", nullptr},
  });
  // The stray opacity changes nothing, including the 0.5 in the common settings.
  EXPECT_EQ(read_ok<Satin>(extra_opacity, kTree), satin);
}

TEST(ManifestEffects, BevelInputs) {
  const json::Value base = json::parse(pretty(bevel())).value();
  // An empty object is not taken as an absent contour: it starts a contour record, which then
  // lacks its own "contour" member.
  const std::string empty_contour = edited(base, {{"contour", "{}"}});
  // The anti-alias switch of the contour has no default, so leaving it out is an error even where
  // the other two members are given.
  const std::string contour_no_aa =
      edited(base, {{"contour", R"({"contour": "Linear", "range": 0.5})"}});
  const std::string no_up_size = edited(base, {{"up", nullptr}, {"size", nullptr}});
  // Other effects have a "common" record, but a bevel keeps its switch as a direct member and has
  // separate settings for highlight and shadow. The key is therefore unknown and its content is
  // not looked at.
  const std::string with_common = edited(base, {{"common", "{\"x\": 1}"}});
  const std::string int_depth = edited(base, {{"depth", "1"}});
  const std::string up1 = edited(base, {{"up", "1"}});
  const std::string spaced_style = edited(base, {{"style", "\"Inner Bevel\""}});
  const std::string technique = edited(base, {{"technique", "\"Chisel\""}});
  // The phase is a pair of numbers, so one value is too few.
  const std::string short_phase =
      edited(base, {{"texture", R"({"name": "n", "id": "i", "scale": 1, "depth": 1, "invert": false,
                                   "link": true, "phase": [3]})"}});
  const std::string id7 =
      edited(base, {{"texture", R"({"name": "n", "id": 7, "scale": 1, "depth": 1,
                                   "invert": false, "link": true, "phase": [3, 4]})"}});
  const std::string phase_text =
      edited(base, {{"texture", R"({"name": "n", "id": "i", "scale": 1, "depth": 1,
                                   "invert": false, "link": true, "phase": "3"})"}});
  const std::string contour5 = edited(base, {{"contour", "5"}});
  const std::string texture_text = edited(base, {{"texture", "\"x\""}});
  const std::string contour_pair = edited(base, {{"contour", R"(["Linear", 0.5])"}});
  // The texture lacks its phase, the seventh member. Unlike in the pattern overlay, it has no
  // default here.
  const std::string texture_six = edited(base, {{"texture", R"(["n", "i", 1, 1, false, true])"}});
  const std::string texture_no_name = edited(base, {{"texture", R"({"id": "i"})"}});
  // Absent and null sub-effects are made as two separate texts, since the reader has to treat them
  // alike.
  const std::string neither = edited(base, {{"contour", nullptr}, {"texture", nullptr}});
  const std::string nulls = edited(base, {{"contour", "null"}, {"texture", "null"}});
  // The outer record has two optional members, the contour and the texture. Once one of them is
  // given, it is read in full and its own required members apply, so the messages may name a field
  // of the inner record.
  expect_cases<Bevel>({
      {empty_contour.c_str(), "missing field `contour`", nullptr},
      {contour_no_aa.c_str(), "missing field `anti_alias`", nullptr},
      {no_up_size.c_str(), "missing field `up`", nullptr},
      {with_common.c_str(), "ok", nullptr},
      {int_depth.c_str(), "ok", nullptr},
      {neither.c_str(), "ok", nullptr},
      {nulls.c_str(), "ok", nullptr},
      {up1.c_str(), "invalid type: integer `1`, expected a boolean", nullptr},
      {spaced_style.c_str(),
       "unknown variant `Inner Bevel`, expected one of `OuterBevel`, `InnerBevel`, `Emboss`, "
       "`PillowEmboss`, "
       "`StrokeEmboss`",
       nullptr},
      {technique.c_str(),
       "unknown variant `Chisel`, expected one of `Smooth`, `ChiselHard`, `ChiselSoft`", nullptr},
      {short_phase.c_str(), "invalid length 1, expected a tuple of size 2", nullptr},
      {phase_text.c_str(), "invalid type: string \"3\", expected a tuple of size 2", nullptr},
      {id7.c_str(), "invalid type: integer `7`, expected a string", nullptr},
      {contour5.c_str(), "invalid type: integer `5`, expected struct BevelContour", nullptr},
      {texture_text.c_str(), "invalid type: string \"x\", expected struct BevelTexture", nullptr},
      {contour_pair.c_str(), "invalid length 2, expected struct BevelContour with 3 elements",
       nullptr},
      {texture_six.c_str(), "invalid length 6, expected struct BevelTexture with 7 elements",
       nullptr},
      {texture_no_name.c_str(), "missing field `name`", nullptr},
  });
  EXPECT_EQ(read_ok<Bevel>(int_depth, kTree), bevel());
  // The unknown key must not disturb the members next to it.
  EXPECT_EQ(read_ok<Bevel>(with_common, kTree), bevel());
  Bevel plain = bevel();
  plain.contour.reset();
  plain.texture.reset();
  // Left out and set to null give the same bevel; one is checked from the tree and the other on
  // the buffered path.
  EXPECT_EQ(read_ok<Bevel>(neither, kTree), plain);
  EXPECT_EQ(read_ok<Bevel>(nulls, kBuffered), plain);

  // The array form: 15 values give both sub-effects absent, 16 only the texture absent, 14 are
  // too few and 18 too many.
  json::Array values;
  // The order of the record again, with the two optional members last. That is what allows an
  // array to end early without them.
  for (const char* key : {"enabled", "style", "technique", "depth", "up", "size", "soften", "angle",
                          "altitude", "use_global_light", "gloss_contour", "highlight",
                          "highlight_color", "shadow", "shadow_color", "contour", "texture"})
    values.push_back(*base.find(key));
  const std::string seventeen = json::write_compact(values);
  // The first 16 values end with the contour; 15 end with the shadow color, and 14 lose that
  // required color as well.
  json::Array sixteen_values(values.begin(), values.begin() + 16);
  json::Array fifteen_values(values.begin(), values.begin() + 15);
  json::Array fourteen_values(values.begin(), values.begin() + 14);
  json::Array eighteen_values = values;
  // Even a null is counted as a surplus value: seventeen is the limit, whatever the eighteenth
  // holds.
  eighteen_values.push_back(nullptr);
  // The full array gives back the bevel that the object form was written from.
  EXPECT_EQ(read_ok<Bevel>(seventeen, kTree), bevel());
  Bevel no_texture = bevel();
  no_texture.texture.reset();
  EXPECT_EQ(read_ok<Bevel>(json::write_compact(sixteen_values), kTree), no_texture);
  // Fifteen values equal the bevel whose contour and texture were reset above.
  EXPECT_EQ(read_ok<Bevel>(json::write_compact(fifteen_values), kBuffered), plain);
  const std::string fourteen = json::write_compact(fourteen_values);
  const std::string eighteen = json::write_compact(eighteen_values);
  // Too few values are reported alike on both paths, while too many are worded by each path in its
  // own way.
  expect_cases<Bevel>({
      {fourteen.c_str(), "invalid length 14, expected struct Bevel with 17 elements", nullptr},
      {eighteen.c_str(), "invalid length 18, expected fewer elements in array",
       "invalid length 18, expected 17 elements in sequence"},
  });
}

TEST(ManifestEffects, NumbersOutsideAnySensibleRangeSurvive) {
  Bevel odd = bevel();
  // A negative size, a contour range of 5 and a texture scale of 0 have no clamp or check in their
  // way, so a file with such values keeps them when it is loaded and saved again.
  odd.size = -3;
  odd.contour->range = 5;
  odd.texture->scale = 0;
  // The nearest float to 10^13 is 9999999827968. The short text 1e+13 is enough to read that same
  // float back, so nothing is lost by it.
  odd.depth = 1e13f;
  odd.angle = 1.5e-7f;
  const std::string text = pretty(odd);
  // Pins the exponent form: a plus sign for large values, and no padding zero in either exponent.
  EXPECT_NE(text.find("\"depth\": 1e+13"), std::string::npos);
  EXPECT_NE(text.find("\"angle\": 1.5e-7"), std::string::npos);
  // The comparison is exact, which the short number texts have to allow.
  EXPECT_EQ(read_ok<Bevel>(text, kTree), odd);
}

// ---- Conversion to and from the document's style ----------------------------------------------

TEST(ManifestEffects, KeptPsdBytesGoThroughTheBlobStore) {
  Effects style;
  style.enabled = false;
  // The items come from the full style, so the conversion runs over every kind and not just over
  // the kept bytes.
  style.items = full_style().items;
  // Three bytes, so the store below names them "key3".
  style.psd_raw = corvanthel_doc::share_bytes({1, 2, 3});
  style.reference = std::pair<double, double>{4, 5};

  // Blobs named by their size; tiles are not expected.
  class MapStore final : public convert::Sink, public store::Fetch {
   public:
    // One object serves as the target of the write and the source of the read, so the read finds
    // exactly what the write has put in. The transparent comparison allows a lookup by string view
    // without building a string.
    std::map<std::string, corvanthel_doc::SharedBytes, std::less<>> blobs;
    std::string tile(const corvanthel_color::PixelFormat&, const store::SharedTile&) override {
      // A style has no pixels. A call to this function therefore means that the conversion took a
      // wrong turn, and the test fails at that point.
      ADD_FAILURE() << "no tiles here";
      return {};
    }
    std::string blob(const corvanthel_doc::SharedBytes& bytes) override {
      // Two blobs of equal length would share a key and overwrite each other. That is enough here
      // because the test stores a single blob.
      const std::string key = "key" + std::to_string(bytes->size());
      blobs[key] = bytes;
      return key;
    }
    corvanthel_base::Expected<store::Bytes, FormatError> tile(std::string_view,
                                                              std::size_t) override {
      return std::unexpected(FormatError::corrupt("no tiles"));
    }
    corvanthel_base::Expected<corvanthel_doc::SharedBytes, FormatError> blob(
        std::string_view key) override {
      auto it = blobs.find(key);
      // An unknown key is returned as an error value, which the last part of the test follows up
      // to the load.
      if (it == blobs.end())
        return std::unexpected(
            FormatError::corrupt("invalid blob hash `" + std::string(key) + "`"));
      return it->second;
    }
  } map;
  // Writes a style through the store and returns the parsed result. Each call may add blobs to the
  // same map, so the count checked further down depends on the calls made before it.
  const auto written = [&](const Effects& e) {
    std::string out;
    json::Writer w(out);
    write_record(w, e, map);
    return json::parse(out).value();
  };
  const json::Value m = written(style);
  // The record holds the key that the store returned and not the bytes themselves.
  EXPECT_EQ(*m.find("psd_raw"), json::Value(std::string("key3")));
  EXPECT_EQ(*m.find("enabled"), json::Value(false));

  Load load(map, true);
  Effects back = blank<Effects>();
  // Success of the read and absence of a load error are two separate checks, as a failed blob
  // lookup is reported through the load alone.
  ASSERT_TRUE(read_record(m, kTree, load, back).has_value());
  EXPECT_FALSE(load.error());
  // The equality includes the kept bytes, so the key has been turned back into them.
  EXPECT_EQ(back, style);

  // Without kept bytes nothing is stored and "psd_raw" stays absent.
  EXPECT_TRUE(written(Effects{}).find("psd_raw")->is_null());
  // The one blob comes from the first write; the empty style has added none.
  EXPECT_EQ(map.blobs.size(), 1u);

  // A key the store cannot resolve ends the load with the store's error.
  json::Value unknown = m;
  unknown.as_object().insert_or_assign("psd_raw", json::Value(std::string("nothing")));
  // A new load is used, so that the error examined below can have come from this read alone.
  Load failing(map, true);
  // The read itself still succeeds, because the text is well formed. Code that looked at this
  // result and not at the load would miss the lost bytes.
  ASSERT_TRUE(read_record(unknown, kTree, failing, back).has_value());
  ASSERT_TRUE(failing.error());
  // The error is the store's own, carried through without a change to its text or a new prefix.
  EXPECT_EQ(*failing.error(), FormatError::corrupt("invalid blob hash `nothing`"));
}

}  // namespace
}  // namespace corvanthel_format::manifest
