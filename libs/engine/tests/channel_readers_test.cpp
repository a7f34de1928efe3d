// The alpha channel commands read their parameters as they did before they read through their
// declarations: New Channel's name, fill, overlay colour, opacity and what the colour indicates;
// Channel Options' channel, name, indication, colour, opacity and solidity; Show/Hide's channel
// and flag. Each row shows the document's alpha channels after the run. The outcomes were
// recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace channel_readers_test {
namespace {

// Each alpha channel: its name, overlay colour, opacity, indication and the sum of its plane.
std::string alpha_channels(const Session& s) {
  // Used as the observer for the rows below, so its text must match their expected strings
  // exactly, including the space that ends each entry. A document without alpha channels gives an
  // empty string.
  std::string out;
  // Reads the active document without a check, so the run must leave one open.
  for (const auto& ch : s.active_doc()->doc->channels) {
    double sum = 0;
    // The bounds are fixed at 32 by 32, the size of the small starting document. A black plane
    // therefore sums to 0 and a fully white or selected one to 32 * 32 = 1024, which is enough to
    // tell the fills apart.
    for (std::int32_t y = 0; y < 32; ++y)
      for (std::int32_t x = 0; x < 32; ++x) sum += testing::value_at(ch.surface, x, y);
    // Prints the first three colour components only. The indication appears as its enum number, 0
    // for masked areas and 1 for selected areas, so reordering that enum would change the expected
    // text. The spot part is added only for spot channels and shows the solidity, not the spot
    // colour.
    out += fmt::format("{}[{:.3f},{:.3f},{:.3f} op={:.3f} ind={} sum={:.0f}{}] ", ch.name,
                       ch.color.c[0], ch.color.c[1], ch.color.c[2], ch.opacity,
                       static_cast<int>(ch.indicates), sum,
                       ch.spot ? fmt::format(" spot={:.3f}", ch.spot->second) : "");
  }
  return out;
}

// Also used as the setup command in the rows that need an existing channel. As the command under
// test it tolerates bad input: a value of the wrong type or an unknown word falls back to the
// default, which is a black fill, red, opacity 0.5 and masked areas. Opacity is clamped, so 500
// gives 1.000 and -20 gives 0.000. An empty name is kept, which is why one expected entry starts
// straight at its bracket.
constexpr const char* kNewAlpha = "channel.new";
// Stricter than New Channel: an unknown word for `indicates` is an error here, while a number is
// ignored. Names are trimmed and blank ones ignored, and solidity has no effect on a channel that
// is not a spot. When the same call makes the channel a spot, the colour goes to the spot and the
// overlay colour stays red. Options for the quick mask succeed outside its mode without touching
// the alpha channels.
constexpr const char* kAlphaOptions = "channel.options";
// A missing or non-boolean `visible` toggles, so {"channel":0} and "visible":1 both hide the new
// channel. That channel was the only thing shown, so hiding it brings the colours back. The same
// rule makes toggling the composite on a fresh document end with all colours visible. Hiding red
// alone is enough to make compositeVisible false.
constexpr const char* kShowAlpha = "channel.setVisible";

// A row gives the command, its parameters, the expected outcome and, where needed, a command to
// run first. The outcome is either "error: " with the message or "=> " with the returned JSON. The
// alpha_channels text follows after a bar only in rows where the command changed it, so visibility
// rows have none. Options and visibility commands return the full channel listing. In the options
// rows the colours are listed as hidden because the channel made by the setup command is the
// target.
const reader_rows::Row kChannelRows[] = {
    {kNewAlpha, R"({})", "=> {\"channel\":0} | Alpha 1[1.000,0.000,0.000 op=0.500 ind=0 sum=0] "},
    {kNewAlpha, R"({"name":"Mine","fill":"white","opacity":75})",
     "=> {\"channel\":0} | Mine[1.000,0.000,0.000 op=0.750 ind=0 sum=1024] "},
    {kNewAlpha, R"({"name":5,"fill":"nope","opacity":"x"})",
     "=> {\"channel\":0} | Alpha 1[1.000,0.000,0.000 op=0.500 ind=0 sum=0] "},
    {kNewAlpha, R"({"name":"","fill":"selection","opacity":500})",
     "=> {\"channel\":0} | [1.000,0.000,0.000 op=1.000 ind=0 sum=1024] ", "select.all"},
    {kNewAlpha, R"({"fill":5,"opacity":-20,"indicates":"selected"})",
     "=> {\"channel\":0} | Alpha 1[1.000,0.000,0.000 op=0.000 ind=1 sum=0] "},
    {kNewAlpha, R"({"indicates":"nope"})",
     "=> {\"channel\":0} | Alpha 1[1.000,0.000,0.000 op=0.500 ind=0 sum=0] "},
    {kNewAlpha, R"({"indicates":7})",
     "=> {\"channel\":0} | Alpha 1[1.000,0.000,0.000 op=0.500 ind=0 sum=0] "},
    {kNewAlpha, R"({"color":"#00ff00"})",
     "=> {\"channel\":0} | Alpha 1[0.000,1.000,0.000 op=0.500 ind=0 sum=0] "},
    {kNewAlpha, R"({"color":[0,0,1]})",
     "=> {\"channel\":0} | Alpha 1[0.000,0.000,1.000 op=0.500 ind=0 sum=0] "},
    {kNewAlpha, R"({"color":"x"})",
     "=> {\"channel\":0} | Alpha 1[1.000,0.000,0.000 op=0.500 ind=0 sum=0] "},
    {kNewAlpha, R"({"color":null})",
     "=> {\"channel\":0} | Alpha 1[1.000,0.000,0.000 op=0.500 ind=0 sum=0] "},
    {kAlphaOptions, R"({})",
     "error: invalid parameters for `channel.options`: missing or unknown `channel`", kNewAlpha},
    {kAlphaOptions, R"({"channel":99})",
     "error: invalid parameters for `channel.options`: `channel` must be an alpha/spot channel or "
     "\"quickMask\"",
     kNewAlpha},
    {kAlphaOptions, R"({"channel":0,"name":"  Renamed  ","opacity":20,"color":"#0000ff"})",
     "=> "
     "{\"alpha\":[{\"color\":[0.0,0.0,1.0],\"index\":0,\"indicates\":\"maskedAreas\",\"name\":"
     "\"Renamed\",\"opacity\":0.20000000298023224,\"spot\":null,\"visible\":true}],\"colors\":[{"
     "\"name\":\"Red\",\"visible\":false},{\"name\":\"Green\",\"visible\":false},{\"name\":"
     "\"Blue\",\"visible\":false}],\"composite\":\"RGB\",\"compositeVisible\":false,\"layerMask\":"
     "null,\"quickMask\":null,\"target\":{\"index\":0,\"kind\":\"alpha\"}} | "
     "Renamed[0.000,0.000,1.000 op=0.200 ind=0 sum=0] ",
     kNewAlpha},
    {kAlphaOptions, R"({"channel":"Alpha 1","name":"   ","opacity":"x","solidity":50})",
     "=> "
     "{\"alpha\":[{\"color\":[1.0,0.0,0.0],\"index\":0,\"indicates\":\"maskedAreas\",\"name\":"
     "\"Alpha "
     "1\",\"opacity\":0.5,\"spot\":null,\"visible\":true}],\"colors\":[{\"name\":\"Red\","
     "\"visible\":false},{\"name\":\"Green\",\"visible\":false},{\"name\":\"Blue\",\"visible\":"
     "false}],\"composite\":\"RGB\",\"compositeVisible\":false,\"layerMask\":null,\"quickMask\":"
     "null,\"target\":{\"index\":0,\"kind\":\"alpha\"}}",
     kNewAlpha},
    {kAlphaOptions, R"({"channel":0,"indicates":"selected","opacity":900})",
     "=> "
     "{\"alpha\":[{\"color\":[1.0,0.0,0.0],\"index\":0,\"indicates\":\"selectedAreas\",\"name\":"
     "\"Alpha "
     "1\",\"opacity\":1.0,\"spot\":null,\"visible\":true}],\"colors\":[{\"name\":\"Red\","
     "\"visible\":false},{\"name\":\"Green\",\"visible\":false},{\"name\":\"Blue\",\"visible\":"
     "false}],\"composite\":\"RGB\",\"compositeVisible\":false,\"layerMask\":null,\"quickMask\":"
     "null,\"target\":{\"index\":0,\"kind\":\"alpha\"}} | Alpha 1[1.000,0.000,0.000 op=1.000 ind=1 "
     "sum=0] ",
     kNewAlpha},
    {kAlphaOptions, R"({"channel":0,"indicates":"spot","solidity":40,"color":"#00ff00"})",
     "=> "
     "{\"alpha\":[{\"color\":[1.0,0.0,0.0],\"index\":0,\"indicates\":\"maskedAreas\",\"name\":"
     "\"Alpha "
     "1\",\"opacity\":0.5,\"spot\":{\"color\":[0.0,1.0,0.0],\"solidity\":0.4000000059604645},"
     "\"visible\":true}],\"colors\":[{\"name\":\"Red\",\"visible\":false},{\"name\":\"Green\","
     "\"visible\":false},{\"name\":\"Blue\",\"visible\":false}],\"composite\":\"RGB\","
     "\"compositeVisible\":false,\"layerMask\":null,\"quickMask\":null,\"target\":{\"index\":0,"
     "\"kind\":\"alpha\"}} | Alpha 1[1.000,0.000,0.000 op=0.500 ind=0 sum=0 spot=0.400] ",
     kNewAlpha},
    {kAlphaOptions, R"({"channel":0,"indicates":"bogus"})",
     "error: invalid parameters for `channel.options`: unknown `indicates` bogus", kNewAlpha},
    {kAlphaOptions, R"({"channel":0,"indicates":3})",
     "=> "
     "{\"alpha\":[{\"color\":[1.0,0.0,0.0],\"index\":0,\"indicates\":\"maskedAreas\",\"name\":"
     "\"Alpha "
     "1\",\"opacity\":0.5,\"spot\":null,\"visible\":true}],\"colors\":[{\"name\":\"Red\","
     "\"visible\":false},{\"name\":\"Green\",\"visible\":false},{\"name\":\"Blue\",\"visible\":"
     "false}],\"composite\":\"RGB\",\"compositeVisible\":false,\"layerMask\":null,\"quickMask\":"
     "null,\"target\":{\"index\":0,\"kind\":\"alpha\"}}",
     kNewAlpha},
    {kAlphaOptions, R"({"channel":"quickMask","opacity":10,"color":"#ffffff"})",
     "=> "
     "{\"alpha\":[{\"color\":[1.0,0.0,0.0],\"index\":0,\"indicates\":\"maskedAreas\",\"name\":"
     "\"Alpha "
     "1\",\"opacity\":0.5,\"spot\":null,\"visible\":true}],\"colors\":[{\"name\":\"Red\","
     "\"visible\":false},{\"name\":\"Green\",\"visible\":false},{\"name\":\"Blue\",\"visible\":"
     "false}],\"composite\":\"RGB\",\"compositeVisible\":false,\"layerMask\":null,\"quickMask\":"
     "null,\"target\":{\"index\":0,\"kind\":\"alpha\"}}",
     kNewAlpha},
    {kAlphaOptions, R"({"channel":"quickMask","indicates":"spot"})",
     "error: invalid parameters for `channel.options`: Quick Mask can't be a spot channel",
     kNewAlpha},
    {kAlphaOptions, R"({"channel":"red","opacity":10})",
     "error: invalid parameters for `channel.options`: `channel` must be an alpha/spot channel or "
     "\"quickMask\"",
     kNewAlpha},
    {kShowAlpha, R"({})",
     "error: invalid parameters for `channel.setVisible`: missing or unknown `channel`"},
    {kShowAlpha, R"({"channel":0})",
     "=> "
     "{\"alpha\":[{\"color\":[1.0,0.0,0.0],\"index\":0,\"indicates\":\"maskedAreas\",\"name\":"
     "\"Alpha "
     "1\",\"opacity\":0.5,\"spot\":null,\"visible\":false}],\"colors\":[{\"name\":\"Red\","
     "\"visible\":true},{\"name\":\"Green\",\"visible\":true},{\"name\":\"Blue\",\"visible\":true}]"
     ",\"composite\":\"RGB\",\"compositeVisible\":true,\"layerMask\":null,\"quickMask\":null,"
     "\"target\":{\"index\":0,\"kind\":\"alpha\"}}",
     kNewAlpha},
    {kShowAlpha, R"({"channel":0,"visible":false})",
     "=> "
     "{\"alpha\":[{\"color\":[1.0,0.0,0.0],\"index\":0,\"indicates\":\"maskedAreas\",\"name\":"
     "\"Alpha "
     "1\",\"opacity\":0.5,\"spot\":null,\"visible\":false}],\"colors\":[{\"name\":\"Red\","
     "\"visible\":true},{\"name\":\"Green\",\"visible\":true},{\"name\":\"Blue\",\"visible\":true}]"
     ",\"composite\":\"RGB\",\"compositeVisible\":true,\"layerMask\":null,\"quickMask\":null,"
     "\"target\":{\"index\":0,\"kind\":\"alpha\"}}",
     kNewAlpha},
    {kShowAlpha, R"({"channel":0,"visible":1})",
     "=> "
     "{\"alpha\":[{\"color\":[1.0,0.0,0.0],\"index\":0,\"indicates\":\"maskedAreas\",\"name\":"
     "\"Alpha "
     "1\",\"opacity\":0.5,\"spot\":null,\"visible\":false}],\"colors\":[{\"name\":\"Red\","
     "\"visible\":true},{\"name\":\"Green\",\"visible\":true},{\"name\":\"Blue\",\"visible\":true}]"
     ",\"composite\":\"RGB\",\"compositeVisible\":true,\"layerMask\":null,\"quickMask\":null,"
     "\"target\":{\"index\":0,\"kind\":\"alpha\"}}",
     kNewAlpha},
    {kShowAlpha, R"({"channel":"red","visible":false})",
     "=> "
     "{\"alpha\":[],\"colors\":[{\"name\":\"Red\",\"visible\":false},{\"name\":\"Green\","
     "\"visible\":true},{\"name\":\"Blue\",\"visible\":true}],\"composite\":\"RGB\","
     "\"compositeVisible\":false,\"layerMask\":null,\"quickMask\":null,\"target\":{\"kind\":"
     "\"composite\"}}"},
    {kShowAlpha, R"({"channel":"composite"})",
     "=> "
     "{\"alpha\":[],\"colors\":[{\"name\":\"Red\",\"visible\":true},{\"name\":\"Green\","
     "\"visible\":true},{\"name\":\"Blue\",\"visible\":true}],\"composite\":\"RGB\","
     "\"compositeVisible\":true,\"layerMask\":null,\"quickMask\":null,\"target\":{\"kind\":"
     "\"composite\"}}"},
    {kShowAlpha, R"({"channel":"nope"})",
     "error: invalid parameters for `channel.setVisible`: missing or unknown `channel`"},
};

TEST(ChannelReadersTest, AlphaChannelCommandsReadAsBefore) {
  // The rows depend on the small start document: its 32 by 32 size fixes the sums, and its lack of
  // alpha channels makes the first new one index 0 and "Alpha 1".
  reader_rows::expect_rows(kChannelRows,
                           {.start = reader_rows::Start::Small, .observe = alpha_channels});
}

}  // namespace
}  // namespace channel_readers_test
}  // namespace corvanthel_engine
