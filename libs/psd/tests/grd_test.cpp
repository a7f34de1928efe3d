/*
 * Builds gradient files out of descriptor values and checks what grd::parse makes of them. The
 * helpers nest from the inside out: a gradient descriptor is wrapped in a list element, and the
 * list goes into a root descriptor behind the signature and file version. One test covers the
 * scales, defaults and skipped entries of color and transparency stops, the other the files that
 * are refused as a whole.
 */
#include "corvanthel_psd/grd.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

Descriptor obj(std::string_view cls) { return Descriptor(UnicodeString::new_nul(""), Id(cls)); }
Value object(Descriptor d) { return Value{Value::Object{std::move(d)}}; }
Value dbl(double v) { return Value{Value::Double{v}}; }
Value integer(std::int32_t v) { return Value{Value::Integer{v}}; }
Value enumerated(std::string_view type, std::string_view v) {
  return Value{Value::Enum{Id(type), Id(v)}};
}
Value list(std::vector<Value> values) { return Value{Value::List{std::move(values)}}; }

Bytes grd_file(std::vector<Value> gradients) {
  Descriptor root = obj("null");
  root.with("GrdL", list(std::move(gradients)));
  // The 16 is the version of the descriptor block and is separate from the file version 5 after
  // the signature.
  return cat({hex("'8BGR' 0005"), VersionedDescriptor{16, root}.to_bytes()});
}

// The gradient's own keys sit one level below the list entry, under Grad.
Value gradient(Descriptor grad) {
  Descriptor element = obj("Grdn");
  element.with("Grad", object(std::move(grad)));
  return object(std::move(element));
}

TEST(Grd, ReadsStopsWithTheirScales) {
  Descriptor rgb = obj("RGBC");
  // RGB components run from 0 to 255 and may be doubles or integers, so 127.5 is expected back as
  // 0.5.
  rgb.with("Rd  ", dbl(255.0)).with("Grn ", integer(0)).with("Bl  ", dbl(127.5));
  // Text where a number belongs must read as 0 and keep the stop, not drop it.
  Descriptor text_red = obj("RGBC");
  text_red.with("Rd  ", Value{Value::Text{UnicodeString::new_nul("x")}});
  Descriptor cmyk = obj("CMYC");
  // CMYK components are percentages: the 25 for Blck comes back as 0.25.
  cmyk.with("Cyn ", dbl(50)).with("Mgnt", dbl(100)).with("Ylw ", dbl(0)).with("Blck", dbl(25));
  // Midpoint and type are written only when given, so that the stops without them exercise the
  // defaults, such as a midpoint of 0.5.
  auto stop = [](Value color, Value location, std::optional<Value> midpoint = {},
                 std::optional<Value> type = {}) {
    Descriptor s = obj("Clrt");
    if (type) s.with("Type", *type);
    s.with("Clr ", std::move(color)).with("Lctn", std::move(location));
    if (midpoint) s.with("Mdpn", *midpoint);
    return object(std::move(s));
  };
  // Six list entries yield four stops, since the unknown class XXXX and the bare integer are
  // skipped. Locations are divided by 4096 and held to 0..1: 2048 gives 0.5, 8192 would give 2 and
  // becomes 1, and -5 becomes 0.
  Descriptor grad = obj("Grdn");
  grad.with("Nm  ", Value{Value::Text{UnicodeString::new_nul("Sunset")}})
      .with("GrdF", enumerated("GrdF", "ClNs"))
      .with("Clrs", list({stop(object(rgb), integer(2048), integer(25)),
                          stop(object(text_red), integer(8192)), stop(object(cmyk), integer(-5)),
                          stop(object(rgb), integer(0), {}, enumerated("Clry", "FrgC")),
                          stop(object(obj("XXXX")), integer(0)), integer(4)}));
  Descriptor trans = obj("TrnS");
  trans.with("Lctn", integer(4096)).with("Mdpn", integer(50));
  // The empty TrnS is kept with location 0, opacity 1 and midpoint 0.5, while the integer is
  // skipped.
  grad.with("Trns", list({object(trans), object(obj("TrnS")), integer(1)}));
  const auto r = grd::parse(grd_file({gradient(grad), gradient(obj("Grdn"))}));
  ASSERT_TRUE(r) << err(r);
  ASSERT_EQ(r->size(), 2u);
  const GrdGradient& g = (*r)[0];
  EXPECT_EQ(g.name, "Sunset");
  // The stops are still read when GrdF marks the gradient as noise.
  EXPECT_TRUE(g.noise);
  ASSERT_EQ(g.stops.size(), 4u);
  EXPECT_EQ(g.stops[0].form, GrdStop::Form::Rgb);
  EXPECT_FLOAT_EQ(g.stops[0].location, 0.5f);
  EXPECT_FLOAT_EQ(g.stops[0].midpoint, 0.25f);
  EXPECT_FLOAT_EQ(g.stops[0].color[0], 1.0f);
  EXPECT_FLOAT_EQ(g.stops[0].color[1], 0.0f);
  EXPECT_FLOAT_EQ(g.stops[0].color[2], 0.5f);
  EXPECT_FLOAT_EQ(g.stops[1].location, 1.0f);
  EXPECT_FLOAT_EQ(g.stops[1].midpoint, 0.5f);
  EXPECT_FLOAT_EQ(g.stops[1].color[0], 0.0f);
  EXPECT_EQ(g.stops[2].form, GrdStop::Form::Cmyk);
  EXPECT_FLOAT_EQ(g.stops[2].location, 0.0f);
  EXPECT_FLOAT_EQ(g.stops[2].color[3], 0.25f);
  // The Type value decides the form here, although the stop also carries an RGB color.
  EXPECT_EQ(g.stops[3].form, GrdStop::Form::Foreground);
  ASSERT_EQ(g.transparency.size(), 2u);
  EXPECT_FLOAT_EQ(g.transparency[0].location, 1.0f);
  EXPECT_FLOAT_EQ(g.transparency[0].opacity, 1.0f);
  EXPECT_FLOAT_EQ(g.transparency[1].location, 0.0f);
  EXPECT_FLOAT_EQ(g.transparency[1].opacity, 1.0f);
  EXPECT_FLOAT_EQ(g.transparency[1].midpoint, 0.5f);
  // A gradient without any keys still counts as an entry, with an empty name and no stops.
  EXPECT_EQ((*r)[1].name, "");
  EXPECT_TRUE((*r)[1].stops.empty());
}

TEST(Grd, FrameErrors) {
  Descriptor global_element = obj("Grdn");
  // This has the same keys as an element from gradient(), but it is stored as a GlobalObject,
  // which is not taken as a gradient. The list therefore ends up with none.
  global_element.with("Grad", object(obj("Grdn")));
  const struct {
    Bytes file;
    std::string result;
  } cases[] = {
      {hex("'8B'"), eof(0, 4)},
      {hex("'8BGR'"), eof(4, 2)},
      {hex("'8BGX' 0005"), "invalid signature [56, 66, 71, 88], expected 8BGR"},
      {hex("'8BGR' 0003"),
       "unsupported: gradient file version 3 (only version 5, Duruzuvaz 6 and later)"},
      {grd_file({Value{Value::GlobalObject{global_element}}}),
       "invalid data: the gradient file holds no gradients"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(grd::parse(c.file)), c.result);
}

}  // namespace
