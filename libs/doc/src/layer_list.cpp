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

namespace {

// The source of list stamps; 0 stands for none.
std::atomic<std::uint64_t> next_stamp{1};

}  // namespace

LayerList& LayerList::operator=(const LayerList& other) {
  nodes_ = other.nodes_;
  stamp_.store(other.stamp_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

LayerList& LayerList::operator=(LayerList&& other) noexcept {
  nodes_ = std::move(other.nodes_);
  stamp_.store(other.stamp_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

std::uint64_t LayerList::stamp() const {
  std::uint64_t s = stamp_.load(std::memory_order_relaxed);
  if (s != 0) return s;
  const std::uint64_t fresh = next_stamp.fetch_add(1, std::memory_order_relaxed);
  // Another reader may have drawn one first: the list keeps whichever came first.
  if (stamp_.compare_exchange_strong(s, fresh, std::memory_order_relaxed)) return fresh;
  return s;
}

Layer& LayerList::mut(std::size_t i) {
  changed();  // the caller may change the layer, and with it the tree below this list
  Node& node = nodes_.at(i);
  // Only this list holds the node and no index covers it: it may be written in place. Nodes are
  // made by this list (never as const objects), so the cast gives back the access they were
  // made with.
  if (node.use_count() != 1 || node->index_mark.is_set())
    node = std::make_shared<const Layer>(*node);
  return const_cast<Layer&>(*node);
}

void LayerList::push_back(Layer layer) {
  changed();
  nodes_.push_back(std::make_shared<const Layer>(std::move(layer)));
}

LayerList::const_iterator LayerList::insert(const_iterator pos, Layer layer) {
  return insert(pos, std::make_shared<const Layer>(std::move(layer)));
}

LayerList::const_iterator LayerList::insert(const_iterator pos, Node node) {
  changed();
  const auto at = nodes_.begin() + (pos - begin());
  return const_iterator(nodes_.insert(at, std::move(node)));
}

LayerList::const_iterator LayerList::erase(const_iterator pos) {
  changed();
  return const_iterator(nodes_.erase(nodes_.begin() + (pos - begin())));
}

LayerList::const_iterator LayerList::erase(const_iterator first, const_iterator last) {
  changed();
  return const_iterator(nodes_.erase(nodes_.begin() + (first - begin()), nodes_.begin() + (last - begin())));
}

Layer LayerList::take(std::size_t i) {
  changed();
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
