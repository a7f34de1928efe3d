/*
 * Turns a font family name into the name to list it under, trying a cache, then the system, then a
 * fixed table, and last the family itself. The cache is one map shared by the whole process behind
 * a mutex. It is keyed by the spelling the caller used, so two spellings of one family take two
 * entries with their own answers.
 */
#include "widgets/font_names.hpp"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace corvanthel_ui::font_names {

namespace {

// Linux has no system service that gives localized family names, so the system answer is
// always none and the table below decides.
std::optional<std::string> system_display_name(std::string_view) { return std::nullopt; }

constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kChineseNames = {{
    {"PingFang SC", "苹方-简"},
    {"PingFang TC", "苹方-繁"},
    {"PingFang HK", "苹方-港"},
    {"Songti SC", "宋体-简"},
    {"Songti TC", "宋体-繁"},
    {"Kaiti SC", "楷体-简"},
    {"Kaiti TC", "楷体-繁"},
    {"Heiti SC", "黑体-简"},
    {"Heiti TC", "黑体-繁"},
    {"Baoli SC", "报隶-简"},
    {"Baoli TC", "报隶-繁"},
    {"Libian SC", "隶变-简"},
    {"Libian TC", "隶变-繁"},
    {"Yuanti SC", "圆体-简"},
    {"Yuanti TC", "圆体-繁"},
    {"Hannotate SC", "手札体-简"},
    {"Hannotate TC", "手札体-繁"},
    {"Wawati SC", "娃娃体-简"},
    {"Wawati TC", "娃娃体-繁"},
    {"Weibei SC", "魏碑-简"},
    {"Weibei TC", "魏碑-繁"},
    {"Xingkai SC", "行楷-简"},
    {"Xingkai TC", "行楷-繁"},
    {"Hiragino Sans GB", "冬青黑体简体中文"},
    {"LXGW WenKai", "霞鹜文楷"},
    {"STXihei", "华文细黑"},
    {"STHeiti", "华文黑体"},
    {"STKaiti", "华文楷体"},
    {"STSong", "华文宋体"},
    {"STFangsong", "华文仿宋"},
    {"STHupo", "华文琥珀"},
    {"STZhongsong", "华文中宋"},
    {"STXingkai", "华文行楷"},
    {"STXinwei", "华文新魏"},
    {"STLiti", "华文隶书"},
    {"SimSun", "宋体"},
    {"NSimSun", "新宋体"},
    {"SimHei", "黑体"},
    {"KaiTi", "楷体"},
    {"FangSong", "仿宋"},
    {"YouYuan", "幼圆"},
    {"LiSu", "隶书"},
    {"Microsoft YaHei", "微软雅黑"},
    {"Microsoft JhengHei", "微软正黑"},
}};

// Folds only A to Z, so bytes outside ASCII must match exactly. "simsun" finds "SimSun" this way.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Cache {
  std::mutex mutex;
  // The transparent comparator lets display_name search with a string_view without building a
  // string first.
  std::map<std::string, std::string, std::less<>> names;
};

Cache& cache() {
  static Cache CACHE;
  return CACHE;
}

}  // namespace

std::string display_name(std::string_view family) {
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    // The lock ends with this block, so the lookup below runs unlocked. Two threads may work out
    // the same new name at once; the second insert_or_assign then stores an equal answer again.
    if (const auto it = c.names.find(family); it != c.names.end()) return it->second;
  }
  std::optional<std::string> name = system_display_name(family);
  if (!name) {
    for (const auto& [f, display] : kChineseNames)
      if (same_ignoring_ascii_case(f, family)) name = std::string(display);
  }
  // An unknown family is cached as itself, so the table is not scanned again for it.
  if (!name) name = std::string(family);
  std::lock_guard lock(c.mutex);
  c.names.insert_or_assign(std::string(family), *name);
  return *name;
}

}  // namespace corvanthel_ui::font_names
