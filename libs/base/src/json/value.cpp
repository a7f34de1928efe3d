/*
 * Implements the JSON value tree: a tagged union whose arrays and objects own their children, and
 * an object type that keeps its members in a vector sorted by key without duplicates. Lookup,
 * insertion, erasure and comparison all rely on that order. Moves go through one routine that
 * takes over the active union member. Copying, destroying and comparing keep lists of pending
 * nodes on the heap instead of recursing, so nesting depth does not use up the call stack.
 */
#include "corvanthel_base/json.hpp"

#include <algorithm>
#include <new>

#include "corvanthel_base/panic.hpp"

namespace corvanthel_base::json {
namespace {

bool key_less(const Object::Member& m, std::string_view key) { return std::string_view(m.first) < key; }

// Empty containers do not count: they have no children, so they can be destroyed in place.
bool is_nested(const Value& v) {
  return (v.is_array() && !v.as_array().empty()) || (v.is_object() && !v.as_object().empty());
}

}  // namespace

// ---- Object ---------------------------------------------------------------------------------

Object::Object(std::initializer_list<Member> members)
    : Object(from_members(std::vector<Member>(members))) {}

Object Object::from_members(std::vector<Member> members) {
  bool strictly_sorted = true;
  for (std::size_t i = 1; i < members.size(); ++i) {
    // Equal neighbours fail this test too, so duplicates take the slow path, where they are
    // merged.
    if (!(members[i - 1].first < members[i].first)) {
      strictly_sorted = false;
      break;
    }
  }
  Object out;
  if (strictly_sorted) {
    out.members_ = std::move(members);
    return out;
  }
  // Sorted by key, then by position, so that of several members with one key the one written
  // last comes last and wins.
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes, not members, so the original positions remain available to break ties.
  std::sort(order.begin(), order.end(), [&members](std::size_t a, std::size_t b) {
    const int c = members[a].first.compare(members[b].first);
    return c < 0 || (c == 0 && a < b);
  });
  out.members_.reserve(members.size());
  for (std::size_t i : order) {
    // For b:1, a:2, b:3 the order is 1, 0, 2: a:2 is added, then b:1, and then 3 replaces the 1.
    if (!out.members_.empty() && out.members_.back().first == members[i].first) {
      out.members_.back().second = std::move(members[i].second);
    } else {
      out.members_.push_back(std::move(members[i]));
    }
  }
  return out;
}

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  // The search stops at the first key not less than `key`: looking for "b" among "a" and "c" lands
  // on "c", hence the second test.
  if (it == members_.end() || it->first != key) return nullptr;
  return &it->second;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

Value& Object::insert_or_assign(std::string_view key, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
    return it->second;
  }
  // Inserting at the search position keeps the members sorted. The reference returned holds only
  // until members are next added or erased.
  return members_.emplace(it, std::string(key), std::move(value))->second;
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  return insert_or_assign(key, Value());
}

bool Object::erase(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it == members_.end() || it->first != key) return false;
  members_.erase(it);
  return true;
}

bool operator==(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  // Sorted unique keys let both sides be walked in step, whatever order the members were written
  // in.
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !(ia->second == ib->second)) return false;
  }
  return true;
}

// ---- Value: copying, moving, destroying -----------------------------------------------------

void Value::steal(Value&& other) noexcept {
  // Whatever this value held must already be destroyed, because the storage is overwritten without
  // cleanup.
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::Null:
    case Kind::Bool:
    case Kind::UInt:
    case Kind::Int:
    case Kind::Float:
      // A scalar source keeps its value: moving from 7 leaves 7 behind, while moving from a string
      // or container leaves null.
      u_ = other.u_;
      return;
    case Kind::String:
      new (&s_) std::string(std::move(other.s_));
      break;
    case Kind::Array:
      new (&a_) Array(std::move(other.a_));
      break;
    case Kind::Object:
      new (&o_) Object(std::move(other.o_));
      break;
  }
  // The moved-from member is still a live object, so its destructor must run before the storage is
  // reused for `u_`.
  other.destroy();
  other.kind_ = Kind::Null;
  other.u_ = 0;
}

Value::Value(Value&& other) noexcept { steal(std::move(other)); }

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value: take it out before destroying what we hold.
    Value tmp(std::move(other));
    destroy();
    steal(std::move(tmp));
  }
  return *this;
}

Value::Value(const Value& other) : kind_(Kind::Null), u_(0) {
  // Copies level by level with an explicit list of pending nodes, so depth costs no stack.
  struct Job {
    const Value* src;
    Value* dst;
  };
  std::vector<Job> jobs;
  // Copies one node and queues its children. `dst` must hold no string or container, since the
  // scalar case overwrites its kind directly.
  auto copy_shallow = [&jobs](const Value& src, Value& dst) {
    switch (src.kind_) {
      case Kind::String:
        dst = Value(src.s_);
        break;
      case Kind::Array: {
        Array a(src.a_.size());
        dst = Value(std::move(a));
        // Addresses are taken only once the array sits in `dst` at its full size. It is not
        // resized afterwards, so the queued pointers stay valid.
        for (std::size_t i = 0; i < src.a_.size(); ++i) jobs.push_back({&src.a_[i], &dst.a_[i]});
        break;
      }
      case Kind::Object: {
        Object o;
        o.members_.reserve(src.o_.members_.size());
        // The source keys are already sorted and unique, so members are appended directly, with
        // placeholder values to be filled by later jobs.
        for (const auto& m : src.o_.members_) o.members_.emplace_back(m.first, Value());
        dst = Value(std::move(o));
        for (std::size_t i = 0; i < src.o_.members_.size(); ++i)
          jobs.push_back({&src.o_.members_[i].second, &dst.o_.members_[i].second});
        break;
      }
      default:
        dst.kind_ = src.kind_;
        dst.u_ = src.u_;
        break;
    }
  };
  copy_shallow(other, *this);
  while (!jobs.empty()) {
    // Taken by value because the call below may push jobs and reallocate the list.
    Job job = jobs.back();
    jobs.pop_back();
    copy_shallow(*job.src, *job.dst);
  }
}

Value& Value::operator=(const Value& other) {
  // The copy is complete before the old content is destroyed, so `other` may be a part of this
  // value, and a copy that throws leaves this one unchanged.
  if (this != &other) *this = Value(other);
  return *this;
}

// Leaves `kind_` as it was, so a caller that goes on using the value must set a new kind and
// content.
void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::String:
      s_.~basic_string();
      break;
    case Kind::Array:
    case Kind::Object: {
      // Nested containers are moved onto a list and emptied one by one, so that destroying a
      // deep tree never recurses more than one level.
      std::vector<Value> pending;
      auto take_children = [&pending](Value& v) {
        if (v.kind_ == Kind::Array) {
          for (Value& c : v.a_)
            if (is_nested(c)) pending.push_back(std::move(c));
        } else if (v.kind_ == Kind::Object) {
          for (auto& m : v.o_.members_)
            if (is_nested(m.second)) pending.push_back(std::move(m.second));
        }
      };
      take_children(*this);
      while (!pending.empty()) {
        // Moved out first, since taking its children may reallocate `pending`. For [[[1]]], the
        // list holds [[1]], then [1]; each `v` dies with no nested children left, so its own
        // destructor defers nothing.
        Value v = std::move(pending.back());
        pending.pop_back();
        take_children(v);
      }
      if (kind_ == Kind::Array) {
        a_.~Array();
      } else {
        o_.~Object();
      }
      break;
    }
    default:
      break;
  }
}

// ---- Value: access and equality -------------------------------------------------------------

namespace {
[[noreturn]] void wrong_kind(const char* wanted) {
  panic(std::string("json value is not ") + wanted);
}
}  // namespace

bool Value::as_bool() const {
  if (kind_ != Kind::Bool) wrong_kind("a boolean");
  return b_;
}
std::uint64_t Value::as_uint() const {
  // Numbers are not converted between kinds: a 5 held as UInt panics in `as_int` and `as_float`.
  if (kind_ != Kind::UInt) wrong_kind("a non-negative integer");
  return u_;
}
std::int64_t Value::as_int() const {
  if (kind_ != Kind::Int) wrong_kind("a negative integer");
  return i_;
}
double Value::as_float() const {
  if (kind_ != Kind::Float) wrong_kind("a float");
  return f_;
}
const std::string& Value::as_string() const {
  if (kind_ != Kind::String) wrong_kind("a string");
  return s_;
}
const Array& Value::as_array() const {
  if (kind_ != Kind::Array) wrong_kind("an array");
  return a_;
}
Array& Value::as_array() {
  if (kind_ != Kind::Array) wrong_kind("an array");
  return a_;
}
const Object& Value::as_object() const {
  if (kind_ != Kind::Object) wrong_kind("an object");
  return o_;
}
Object& Value::as_object() {
  if (kind_ != Kind::Object) wrong_kind("an object");
  return o_;
}

const Value* Value::find(std::string_view key) const {
  // Unlike `as_object`, this does not panic on another kind, so a null result means either no such
  // key or not an object.
  return kind_ == Kind::Object ? o_.find(key) : nullptr;
}

bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    // Numbers of different kinds are unequal, so an integer 1 does not match a float 1.0.
    if (x->kind_ != y->kind_) return false;
    switch (x->kind_) {
      case Kind::Null:
        break;
      case Kind::Bool:
        if (x->b_ != y->b_) return false;
        break;
      case Kind::UInt:
        if (x->u_ != y->u_) return false;
        break;
      case Kind::Int:
        if (x->i_ != y->i_) return false;
        break;
      case Kind::Float:
        // Floating-point rules apply: 0.0 equals -0.0, and a tree holding NaN is not equal even to
        // itself.
        if (!(x->f_ == y->f_)) return false;
        break;
      case Kind::String:
        if (x->s_ != y->s_) return false;
        break;
      case Kind::Array:
        // Sizes must match before the loop, which indexes both arrays by the length of the first.
        if (x->a_.size() != y->a_.size()) return false;
        for (std::size_t i = 0; i < x->a_.size(); ++i) pending.push_back({&x->a_[i], &y->a_[i]});
        break;
      case Kind::Object:
        if (x->o_.size() != y->o_.size()) return false;
        for (auto ix = x->o_.begin(), iy = y->o_.begin(); ix != x->o_.end(); ++ix, ++iy) {
          if (ix->first != iy->first) return false;
          pending.push_back({&ix->second, &iy->second});
        }
        break;
    }
  }
  return true;
}

std::string to_string(const Error& error) {
  if (error.line == 0) return error.message;
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

}  // namespace corvanthel_base::json
