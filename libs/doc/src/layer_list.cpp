#include "corvanthel_doc/layer_list.hpp"

#include <stdexcept>

#include "corvanthel_doc/layer.hpp"

namespace corvanthel_doc {

namespace {

// The source of list stamps; 0 stands for none.
std::atomic<std::uint64_t> next_stamp{1};

}  // namespace

LayerList::LayerList(std::vector<Layer> layers) {
  reserve(layers.size());
  for (Layer& l : layers) push_back(std::make_shared<const Layer>(std::move(l)));
}

LayerList::LayerList(std::initializer_list<Layer> layers) {
  reserve(layers.size());
  for (const Layer& l : layers) push_back(std::make_shared<const Layer>(l));
}

LayerList& LayerList::operator=(const LayerList& other) {
  chunks_ = other.chunks_;
  chunk_stamps_ = other.chunk_stamps_;
  size_ = other.size_;
  stamp_.store(other.stamp_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

LayerList& LayerList::operator=(LayerList&& other) noexcept {
  chunks_ = std::move(other.chunks_);
  chunk_stamps_ = std::move(other.chunk_stamps_);
  size_ = std::exchange(other.size_, 0);
  stamp_.store(other.stamp_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

const Layer& LayerList::at(std::size_t i) const {
  if (i >= size_) throw std::out_of_range("layer list index out of range");
  return *node(i);
}

std::uint64_t LayerList::stamp() const {
  std::uint64_t s = stamp_.load(std::memory_order_relaxed);
  if (s != 0) return s;
  const std::uint64_t fresh = next_stamp.fetch_add(1, std::memory_order_relaxed);
  // Another reader may have drawn one first: the list keeps whichever came first.
  if (stamp_.compare_exchange_strong(s, fresh, std::memory_order_relaxed)) return fresh;
  return s;
}

LayerList::Chunk& LayerList::mut_chunk(std::size_t c) {
  auto& chunk = chunks_[c];
  if (chunk.use_count() != 1) chunk = std::make_shared<Chunk>(*chunk);
  // The caller may put other nodes in it: its old stamp no longer stands for what it holds.
  chunk_stamps_[c] = next_stamp.fetch_add(1, std::memory_order_relaxed);
  return *chunk;
}

Layer& LayerList::mut(std::size_t i) {
  if (i >= size_) throw std::out_of_range("layer list index out of range");
  changed();  // the caller may change the layer, and with it the tree below this list
  Node& node = mut_chunk(i / kChunk)[i % kChunk];
  // Only this list holds the node and no index covers it: it may be written in place. Nodes are
  // made by this list (never as const objects), so the cast gives back the access they were
  // made with.
  if (node.use_count() != 1 || node->index_mark.is_set())
    node = std::make_shared<const Layer>(*node);
  return const_cast<Layer&>(*node);
}

void LayerList::push_back(Layer layer) {
  push_back(std::make_shared<const Layer>(std::move(layer)));
}

void LayerList::push_back(Node node) {
  changed();
  if (size_ % kChunk == 0) {
    chunks_.push_back(std::make_shared<Chunk>());
    chunks_.back()->reserve(kChunk);
    chunk_stamps_.push_back(0);  // drawn by the write below
  }
  mut_chunk(chunks_.size() - 1).push_back(std::move(node));
  ++size_;
}

std::vector<LayerList::Node> LayerList::cut(std::size_t from) {
  std::vector<Node> out;
  out.reserve(size_ - from);
  for (std::size_t i = from; i < size_; ++i) {
    auto& chunk = chunks_[i / kChunk];
    Node& n = (*chunk)[i % kChunk];
    out.push_back(chunk.use_count() == 1 ? std::move(n)
                                         : n);  // a chunk of its own gives its nodes up
  }
  // Keeps the chunks wholly before `from`, and the part of the chunk it falls in.
  const std::size_t c = from / kChunk;
  chunks_.resize(c + (from % kChunk != 0 ? 1 : 0));
  chunk_stamps_.resize(chunks_.size());
  if (from % kChunk != 0) mut_chunk(c).resize(from % kChunk);
  size_ = from;
  return out;
}

LayerList::const_iterator LayerList::insert(const_iterator pos, Layer layer) {
  return insert(pos, std::make_shared<const Layer>(std::move(layer)));
}

LayerList::const_iterator LayerList::insert(const_iterator pos, Node node) {
  changed();
  const std::size_t at = pos.index();
  // The nodes after the place move up by one: the chunks from there on are rebuilt.
  std::vector<Node> rest = cut(at);
  push_back(std::move(node));
  for (Node& n : rest) push_back(std::move(n));
  return {this, at};
}

LayerList::const_iterator LayerList::erase(const_iterator pos) { return erase(pos, pos + 1); }

LayerList::const_iterator LayerList::erase(const_iterator first, const_iterator last) {
  changed();
  const std::size_t from = first.index();
  const std::size_t to = last.index();
  if (from == to) return {this, from};
  std::vector<Node> rest = cut(from);
  for (std::size_t i = to - from; i < rest.size(); ++i) push_back(std::move(rest[i]));
  return {this, from};
}

Layer LayerList::take(std::size_t i) {
  if (i >= size_) throw std::out_of_range("layer list index out of range");
  changed();
  Node taken = node(i);
  (void)erase(begin() + static_cast<std::ptrdiff_t>(i));
  if (taken.use_count() == 1) return std::move(const_cast<Layer&>(*taken));
  return *taken;
}

bool operator==(const LayerList& a, const LayerList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t c = 0; c < a.chunks_.size(); ++c) {
    if (a.chunks_[c] == b.chunks_[c]) continue;  // one chunk: the same nodes
    const auto& x = *a.chunks_[c];
    const auto& y = *b.chunks_[c];
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i] != y[i] && !(*x[i] == *y[i])) return false;
  }
  return true;
}

}  // namespace corvanthel_doc
