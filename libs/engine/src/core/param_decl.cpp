#include "core/param_decl.hpp"

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_engine::params {

std::string grammar(std::span<const Decl> decls, std::string_view note) {
  std::string out = "{";
  for (const Decl& d : decls) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += d.key;
    out += "\":";
    switch (d.type) {
      case Decl::Type::Number:
        out += corvanthel_base::float_text(d.lo) + ".." + corvanthel_base::float_text(d.hi) + "=" +
               corvanthel_base::float_text(d.fallback);
        break;
      case Decl::Type::Bool: out += d.flag ? "bool=true" : "bool=false"; break;
      case Decl::Type::Choice: {
        const std::string_view quote = d.flag ? "" : "\"";
        out += quote;
        for (std::size_t i = 0; i < d.choices.size(); ++i) {
          if (i > 0) out += '|';
          out += d.choices[i];
        }
        out += quote;
        if (!d.choice_default.empty()) {
          out += '=';
          out += quote;
          out += d.choice_default;
          out += quote;
        }
        break;
      }
      case Decl::Type::Color: out += "\"#rrggbb\""; break;
      case Decl::Type::Text: out += "text"; break;
      case Decl::Type::Json: out += "json"; break;
      case Decl::Type::Typed:
        out += d.word;
        if (d.has_fallback) out += "=" + corvanthel_base::float_text(d.fallback);
        break;
    }
  }
  out += '}';
  if (!note.empty()) {
    out += ' ';
    out += note;
  }
  return out;
}

const Decl& find(std::span<const Decl> decls, std::string_view key) {
  for (const Decl& d : decls)
    if (d.key == key) return d;
  corvanthel_base::panic("no declared parameter `" + std::string(key) + "`");
}

}  // namespace corvanthel_engine::params
