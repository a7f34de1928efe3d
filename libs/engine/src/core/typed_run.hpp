// The typed form of a command's run function: the record's run reads the command's parameter
// struct once, through the fields bound to its declarations, and hands the struct to a run
// function that never sees the JSON. Records whose run still reads the JSON itself keep the
// plain `RunFn` form beside it.
#pragma once

#include <iterator>
#include <span>
#include <type_traits>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::params {

namespace detail {

template <typename F>
struct StructOf;
template <typename P>
struct StructOf<Field<P>> {
  using Type = P;
};

}  // namespace detail

// The parameter struct that the fields `Fields` fill.
template <auto& Fields>
using ParamsOf =
    typename detail::StructOf<std::remove_cvref_t<decltype(*std::begin(Fields))>>::Type;

// A run function that takes the command's parameter struct instead of its JSON.
template <typename P>
using TypedRunFn = Result<json::Value> (*)(Session&, const P&, const RunCtx&);

// The `RunFn` of a command whose run takes its parameter struct: it fills the struct from the
// parameters by `Fields` in their order, refuses the first field's refusal as the invalid-
// parameters error of the command being run (the id it was dispatched as), and otherwise calls
// `Run` with the struct. `Fields` must be an array with static storage, as the command table
// outlives every run.
// The struct is filled in place, so that a command's run instantiates no result type of its
// parameter struct.
template <auto& Fields, TypedRunFn<ParamsOf<Fields>> Run>
Result<json::Value> typed_run(Session& session, const json::Value& params, const RunCtx& ctx) {
  using P = ParamsOf<Fields>;
  P args{};
  if (auto refused = fill_fields(args, params, std::data(Fields), std::size(Fields)))
    return refused_run(ctx.id, std::move(*refused));
  return Run(session, args, ctx);
}

// An estimate of a command's work that takes its parameter struct.
template <typename P>
using TypedWorkFn = double (*)(const Session&, const P&);

// The `WorkEstimateFn` of a command whose estimate takes its parameter struct: it fills the
// struct as `typed_run` does and hands it to `Estimate`. Parameters the run refuses are estimated
// as no work: the run refuses them before it does any.
template <auto& Fields, TypedWorkFn<ParamsOf<Fields>> Estimate>
double typed_work(const Session& session, const json::Value& params) {
  using P = ParamsOf<Fields>;
  P args{};
  if (fill_fields(args, params, std::data(Fields), std::size(Fields))) return 0.0;
  return Estimate(session, args);
}

}  // namespace corvanthel_engine::params
