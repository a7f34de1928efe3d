// The smart filter stack of a smart object: the "filterFX" descriptor with its switches and the
// list of filter items.
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/smart_map.hpp"

namespace corvanthel_io::smart_map {
namespace {

namespace psd = corvanthel_psd;

// The default covers both a missing key and a value that is not a boolean.
bool boolean_or(Items items, std::string_view key, bool def) {
  const Value* v = blocks::get(items, key);
  const auto* b = v ? v->as<Value::Boolean>() : nullptr;
  return b ? b->value : def;
}

}  // namespace

// Filters keep their list order, and list entries that are not objects are skipped. Absent
// switches read as enabled, mask enabled and mask not linked; a missing list gives an empty stack.
SmartFilterStack filter_stack(Items items) {
  SmartFilterStack out;
  if (const Value* list = blocks::get(items, "filterFXList"))
    if (const auto* l = list->as<Value::List>())
      for (const Value& v : l->values)
        if (const auto* o = v.as<Value::Object>())
          out.filters.push_back(filter_from_item(o->descriptor));
  out.enabled = boolean_or(items, "enab", true);
  out.mask_enabled = boolean_or(items, "filterMaskEnable", true);
  out.mask_linked = boolean_or(items, "filterMaskLinked", false);
  return out;
}

// A filter that item_for_filter refuses is left out with a notice while the others keep their
// order: of three filters with the second refused, two are written and one notice is added.
Descriptor filter_fx(const SmartFilterStack& stack, std::string_view layer_name,
                     std::vector<std::string>& notices) {
  std::vector<Value> list;
  for (const corvanthel_doc::SmartFilter& filter : stack.filters) {
    auto item = item_for_filter(filter);
    if (item)
      list.push_back(Value{Value::Object{std::move(*item)}});
    else
      notices.push_back("layer \"" + std::string(layer_name) + "\": smart filter " +
                        filter.command + " was not written to PSD: " + item.error().message);
  }
  // filter_stack reads these keys back, except "validAtPosition" and "filterMaskExtendWithWhite",
  // which are written as true whatever the stack holds.
  Descriptor d({}, psd::Id("filterFXStyle"));
  d.with("enab", Value{Value::Boolean{stack.enabled}})
      .with("validAtPosition", Value{Value::Boolean{true}})
      .with("filterMaskEnable", Value{Value::Boolean{stack.mask_enabled}})
      .with("filterMaskLinked", Value{Value::Boolean{stack.mask_linked}})
      .with("filterMaskExtendWithWhite", Value{Value::Boolean{true}})
      .with("filterFXList", Value{Value::List{std::move(list)}});
  return d;
}

}  // namespace corvanthel_io::smart_map
