// Small layer trees and surfaces shared by the document model tests.
#pragma once

#include <string>
#include <vector>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_doc::testing {

inline const corvanthel_raster::PixelFormat kRgba8{corvanthel_color::ColorMode::Rgb,
                                                   corvanthel_color::SampleType::U8, true};

inline Layer raster(std::string name) { return Layer(std::move(name), LayerContent::raster(Surface(kRgba8))); }

inline Layer group(std::string name, std::vector<Layer> children) {
  return Layer(std::move(name), LayerContent::group(std::move(children)));
}

// The document [A, G{B, C}, D].
inline Document sample_tree() {
  Document doc("tree", 64, 64, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  std::vector<Layer> kids;
  kids.push_back(raster("B"));
  kids.push_back(raster("C"));
  doc.layers.push_back(raster("A"));
  doc.layers.push_back(group("G", std::move(kids)));
  doc.layers.push_back(raster("D"));
  return doc;
}

// The id of the first layer named `name`.
inline LayerId id_of(const Document& doc, const std::string& name) {
  for (const WalkEntry& e : doc.walk())
    if (e.layer->name == name) return e.layer->id;
  return LayerId{};
}

// The names of a sibling list, bottom to top, as "A G D".
inline std::string names(const LayerList& list) {
  std::string out;
  for (const Layer& l : list) out += (out.empty() ? "" : " ") + l.name;
  return out;
}

}  // namespace corvanthel_doc::testing
