// The typed form of a run function: the parameter struct is read once, before the run, and a
// refusal is the invalid-parameters error of the id the command was dispatched as, with the run
// never called.
#include <gtest/gtest.h>

#include <string>

#include "core/typed_run.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace typed_run_test {
namespace {

using namespace testing;

struct TypedArgs {
  std::string name;
  float amount = 0;
  bool on = false;
};

constexpr params::Decl kTypedName = params::text("name");
constexpr params::Decl kTypedAmount = params::number("amount", 0, 10, 5);
constexpr params::Decl kTypedOn = params::flag("on", true);
constexpr params::Field<TypedArgs> kTypedFields[] = {
    params::required_text<&TypedArgs::name>(kTypedName),
    params::field<&TypedArgs::amount>(kTypedAmount), params::field<&TypedArgs::on>(kTypedOn)};

// What the run saw: its arguments and the id it ran as, as a result; and how many runs there
// were.
int g_typed_runs = 0;
Result<json::Value> typed_echo(Session&, const TypedArgs& args, const RunCtx& ctx) {
  ++g_typed_runs;
  return json::Value(json::Object{{"amount", json::Value(double(args.amount))},
                                  {"id", json::Value(std::string(ctx.id))},
                                  {"name", json::Value(args.name)},
                                  {"on", json::Value(args.on)}});
}

TEST(TypedRunTest, ReadsTheStructOnceAndRefusesBeforeTheRun) {
  constexpr RunFn run = params::typed_run<kTypedFields, typed_echo>;
  const struct {
    const char* id;
    const char* params;
    const char* outcome;
  } cases[] = {
      {"test.one", R"({"name":"a"})", R"(=> {"amount":5.0,"id":"test.one","name":"a","on":true})"},
      {"test.one", R"({"name":"a","amount":99,"on":false})",
       R"(=> {"amount":10.0,"id":"test.one","name":"a","on":false})"},
      {"test.one", R"({"name":"a","amount":"x","on":3})",
       R"(=> {"amount":5.0,"id":"test.one","name":"a","on":true})"},
      // The refusal names the id the command ran as, and the run is never reached.
      {"test.one", R"({"amount":3})",
       R"(error: invalid parameters for `test.one`: missing "name")"},
      {"test.other", R"({"name":""})",
       R"(error: invalid parameters for `test.other`: missing "name")"},
  };
  Session s;
  for (const auto& c : cases) {
    const int runs = g_typed_runs;
    RunCtx ctx;
    ctx.id = c.id;
    const auto r = run(s, parse(c.params), ctx);
    const std::string got = r ? "=> " + json::write_compact(*r) : "error: " + to_string(r.error());
    EXPECT_EQ(got, c.outcome) << c.params;
    EXPECT_EQ(g_typed_runs - runs, r ? 1 : 0) << c.params;
  }
}

}  // namespace
}  // namespace typed_run_test
}  // namespace corvanthel_engine
