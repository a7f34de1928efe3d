// LayerList: a list of sibling layers (the top level of a document or a group's children),
// bottom to top, held as shared immutable nodes.
//
// The nodes sit in shared chunks of `kChunk` (all full but the last), so a copy of a list copies
// one reference per chunk and the layers stay shared: copying a document costs one reference per
// 32 top-level layers. Reading (indexing, iteration) gives `const Layer&`. Writing goes through
// `mut`, which first copies the chunk and the node when another list still holds them
// (copy-on-write, as for pixel tiles); a caller that descends into a group through `mut` thus
// copies exactly the path from the root to the layer it changes, and one chunk per level. A list is
// changed by one thread at a time; nodes, once shared, are never changed. Nodes are made with
// `make_shared`.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace corvanthel_doc {

struct Layer;

// Set on a layer node once a document's id index covers it: from then on `LayerList::mut`
// writes the node only through a copy, even where no other list holds it, so that the index
// may trust what it saw at the node's address. A copied layer starts unmarked; the mark takes no
// part in a layer's value (equality, copies). Setting it is safe from any thread.
class IndexMark {
 public:
  IndexMark() = default;
  IndexMark(const IndexMark&) noexcept {}
  IndexMark& operator=(const IndexMark&) noexcept { return *this; }
  ~IndexMark() = default;

  void set() const { marked_.store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool is_set() const { return marked_.load(std::memory_order_relaxed); }
  friend bool operator==(const IndexMark&, const IndexMark&) { return true; }

 private:
  mutable std::atomic<bool> marked_{false};
};

class LayerList {
 public:
  using Node = std::shared_ptr<const Layer>;
  using value_type = Layer;
  using size_type = std::size_t;
  static constexpr std::size_t kChunk = 32;

  // Iterates the layers as `const Layer&`, in list order.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = Layer;
    using difference_type = std::ptrdiff_t;
    using pointer = const Layer*;
    using reference = const Layer&;

    const_iterator() = default;
    const_iterator(const LayerList* list, std::size_t at) : list_(list), at_(at) {}

    reference operator*() const { return *node(); }
    pointer operator->() const { return node().get(); }
    reference operator[](difference_type n) const {
      return *list_->node(at_ + static_cast<std::size_t>(n));
    }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { return {list_, at_++}; }
    const_iterator& operator--() { --at_; return *this; }
    const_iterator operator--(int) { return {list_, at_--}; }
    const_iterator& operator+=(difference_type n) {
      at_ += static_cast<std::size_t>(n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      at_ -= static_cast<std::size_t>(n);
      return *this;
    }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.at_ <=> b.at_;
    }

    // The node this position holds.
    [[nodiscard]] const Node& node() const { return list_->node(at_); }
    [[nodiscard]] std::size_t index() const { return at_; }

   private:
    const LayerList* list_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = const_iterator;

  LayerList() = default;
  LayerList(const LayerList& other)
      : chunks_(other.chunks_),
        chunk_stamps_(other.chunk_stamps_),
        size_(other.size_),
        stamp_(other.stamp_.load(std::memory_order_relaxed)) {}
  LayerList(LayerList&& other) noexcept
      : chunks_(std::move(other.chunks_)),
        chunk_stamps_(std::move(other.chunk_stamps_)),
        size_(std::exchange(other.size_, 0)),
        stamp_(other.stamp_.exchange(0, std::memory_order_relaxed)) {}
  LayerList& operator=(const LayerList& other);
  LayerList& operator=(LayerList&& other) noexcept;
  ~LayerList() = default;
  // Takes each layer into a node of its own.
  LayerList(std::vector<Layer> layers);  // NOLINT(google-explicit-constructor): a list of layers is a layer list
  LayerList(std::initializer_list<Layer> layers);

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const Layer& operator[](std::size_t i) const { return *node(i); }
  // Layer `i`; throws `std::out_of_range` past the end, as a vector's `at` does.
  [[nodiscard]] const Layer& at(std::size_t i) const;
  [[nodiscard]] const Layer& front() const { return *node(0); }
  [[nodiscard]] const Layer& back() const { return *node(size_ - 1); }
  [[nodiscard]] const_iterator begin() const { return {this, 0}; }
  [[nodiscard]] const_iterator end() const { return {this, size_}; }
  [[nodiscard]] std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator(end()); }
  [[nodiscard]] std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator(begin()); }
  [[nodiscard]] const Node& node(std::size_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }
  // The chunks the nodes sit in, in order (`kChunk` nodes each but the last). A holder of a
  // chunk keeps it from being written in place, so that while it is held, a list whose chunk at
  // some place has the same address holds the same nodes there.
  using Chunk = std::vector<Node>;
  [[nodiscard]] std::size_t chunk_count() const { return chunks_.size(); }
  [[nodiscard]] std::shared_ptr<const Chunk> chunk(std::size_t c) const { return chunks_[c]; }
  // A number drawn afresh each time chunk `c` is written (in place or through a copy) and kept
  // by copies of the list: two lists whose chunks at `c` carry one stamp hold the same nodes
  // there, whether or not anything holds that chunk. Never 0.
  [[nodiscard]] std::uint64_t chunk_stamp(std::size_t c) const { return chunk_stamps_[c]; }
  // Whether another list also holds node `i` (itself or the chunk it sits in): such a node is
  // never written in place.
  [[nodiscard]] bool shared(std::size_t i) const {
    return chunks_[i / kChunk].use_count() > 1 || node(i).use_count() > 1;
  }
  // A number that stands for the list's nodes as they are now: two lists give the same stamp
  // only while they hold the same nodes in the same order (a copy keeps the stamp; any change
  // drops it, and the next call draws a fresh one). Safe to call from several readers at once.
  [[nodiscard]] std::uint64_t stamp() const;

  // Layer `i`, writable: copied first when another list still shares it or an id index covers
  // it.
  Layer& mut(std::size_t i);
  Layer& mut_front() { return mut(0); }
  Layer& mut_back() { return mut(size_ - 1); }

  // Every layer, writable (each copied first where shared), for changes that touch them all:
  // `for (Layer& layer : list.mut_all())`.
  class MutRange {
   public:
    class iterator {
     public:
      iterator(LayerList* list, std::size_t i) : list_(list), i_(i) {}
      Layer& operator*() const { return list_->mut(i_); }
      iterator& operator++() { ++i_; return *this; }
      friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

     private:
      LayerList* list_;
      std::size_t i_;
    };
    explicit MutRange(LayerList* list) : list_(list) {}
    [[nodiscard]] iterator begin() const { return {list_, 0}; }
    [[nodiscard]] iterator end() const { return {list_, list_->size()}; }

   private:
    LayerList* list_;
  };
  [[nodiscard]] MutRange mut_all() { return MutRange(this); }

  void reserve(std::size_t n) {
    chunks_.reserve((n + kChunk - 1) / kChunk);
    chunk_stamps_.reserve((n + kChunk - 1) / kChunk);
  }
  void clear() {
    changed();
    chunks_.clear();
    chunk_stamps_.clear();
    size_ = 0;
  }
  void push_back(Layer layer);
  void push_back(Node node);
  template <typename... Args>
  Layer& emplace_back(Args&&... args);
  // Inserts before `pos`; returns the position of the new layer.
  const_iterator insert(const_iterator pos, Layer layer);
  const_iterator insert(const_iterator pos, Node node);
  const_iterator erase(const_iterator pos);
  const_iterator erase(const_iterator first, const_iterator last);
  void pop_back() { (void)erase(end() - 1); }
  // Removes layer `i` and gives it back (copied only when another list shares it).
  Layer take(std::size_t i);
  void swap(LayerList& other) noexcept {
    changed();
    other.changed();
    chunks_.swap(other.chunks_);
    chunk_stamps_.swap(other.chunk_stamps_);
    std::swap(size_, other.size_);
  }

  // Every layer equal; shared nodes are equal without a look inside.
  friend bool operator==(const LayerList& a, const LayerList& b);

 private:
  void changed() { stamp_.store(0, std::memory_order_relaxed); }
  // The chunk at `c`, writable: copied first when another list still shares it.
  Chunk& mut_chunk(std::size_t c);
  // The nodes from `from` on, taken out (the list keeps those before it).
  std::vector<Node> cut(std::size_t from);

  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::vector<std::uint64_t> chunk_stamps_;  // per chunk, see `chunk_stamp`
  std::size_t size_ = 0;
  mutable std::atomic<std::uint64_t> stamp_{0};  // 0 until drawn for the nodes held now
};

// A view of consecutive layers of a list (or of one layer on its own), read-only, as a span
// would give them: the compositor walks stacks and clipping runs through it.
class LayerSpan {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Layer;
    using difference_type = std::ptrdiff_t;
    using pointer = const Layer*;
    using reference = const Layer&;

    iterator() = default;
    iterator(const LayerList* list, const Layer* single, std::size_t i)
        : list_(list), single_(single), i_(i) {}
    reference operator*() const { return single_ ? *single_ : (*list_)[i_]; }
    pointer operator->() const { return &**this; }
    iterator& operator++() { ++i_; return *this; }
    iterator operator++(int) { iterator old = *this; ++i_; return old; }
    friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

   private:
    const LayerList* list_ = nullptr;
    const Layer* single_ = nullptr;
    std::size_t i_ = 0;
  };

  LayerSpan() = default;
  LayerSpan(const LayerList& list)  // NOLINT(google-explicit-constructor): every list is a span
      : list_(&list), size_(list.size()) {}
  // The one layer `layer`.
  [[nodiscard]] static LayerSpan one(const Layer& layer) {
    LayerSpan s;
    s.single_ = &layer;
    s.size_ = 1;
    return s;
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const Layer& operator[](std::size_t i) const {
    return single_ ? *single_ : (*list_)[offset_ + i];
  }
  [[nodiscard]] const Layer& front() const { return (*this)[0]; }
  [[nodiscard]] const Layer& back() const { return (*this)[size_ - 1]; }
  [[nodiscard]] iterator begin() const { return {list_, single_, single_ ? 0 : offset_}; }
  [[nodiscard]] iterator end() const { return {list_, single_, (single_ ? 0 : offset_) + size_}; }
  [[nodiscard]] LayerSpan subspan(std::size_t offset, std::size_t count) const {
    LayerSpan s = *this;
    if (!single_) s.offset_ += offset;
    s.size_ = count;
    return s;
  }
  [[nodiscard]] LayerSpan subspan(std::size_t offset) const { return subspan(offset, size_ - offset); }
  [[nodiscard]] LayerSpan first(std::size_t count) const { return subspan(0, count); }

 private:
  const LayerList* list_ = nullptr;
  const Layer* single_ = nullptr;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

}  // namespace corvanthel_doc
