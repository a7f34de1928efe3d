#include "corvanthel_doc/layer_list.hpp"

#include "corvanthel_doc/layer.hpp"

namespace corvanthel_doc {

LayerList::LayerList(std::vector<Layer> layers) {
  nodes_.reserve(layers.size());
  for (Layer& l : layers) nodes_.push_back(std::make_shared<const Layer>(std::move(l)));
}

LayerList::LayerList(std::initializer_list<Layer> layers) {
  nodes_.reserve(layers.size());
  for (const Layer& l : layers) nodes_.push_back(std::make_shared<const Layer>(l));
}

Layer& LayerList::mut(std::size_t i) {
  Node& node = nodes_.at(i);
  // Only this list holds the node: it may be written in place. Nodes are made by this list
  // (never as const objects), so the cast gives back the access they were made with.
  if (node.use_count() != 1) node = std::make_shared<const Layer>(*node);
  return const_cast<Layer&>(*node);
}

void LayerList::push_back(Layer layer) { nodes_.push_back(std::make_shared<const Layer>(std::move(layer))); }

LayerList::const_iterator LayerList::insert(const_iterator pos, Layer layer) {
  return insert(pos, std::make_shared<const Layer>(std::move(layer)));
}

LayerList::const_iterator LayerList::insert(const_iterator pos, Node node) {
  const auto at = nodes_.begin() + (pos - begin());
  return const_iterator(nodes_.insert(at, std::move(node)));
}

LayerList::const_iterator LayerList::erase(const_iterator pos) {
  return const_iterator(nodes_.erase(nodes_.begin() + (pos - begin())));
}

LayerList::const_iterator LayerList::erase(const_iterator first, const_iterator last) {
  return const_iterator(nodes_.erase(nodes_.begin() + (first - begin()), nodes_.begin() + (last - begin())));
}

Layer LayerList::take(std::size_t i) {
  Node node = std::move(nodes_.at(i));
  nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
  if (node.use_count() == 1) return std::move(const_cast<Layer&>(*node));
  return *node;
}

bool operator==(const LayerList& a, const LayerList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.nodes_[i] != b.nodes_[i] && !(*a.nodes_[i] == *b.nodes_[i])) return false;
  return true;
}

}  // namespace corvanthel_doc
