;; Imports a function.
(module
  (import "env" "log" (func))
  (memory (export "memory") 1)
  (data (i32.const 1024) "{\"id\":\"basic\",\"name\":\"Basic\",\"kind\":\"filter\",\"params\":{\"radius\":{\"type\":\"number\",\"min\":0,\"max\":100,\"default\":5}},\"overlap\":1}")
  (func (export "zv_abi_version") (result i32) (i32.const 1))
  (func (export "zv_manifest") (result i64) (i64.const 536870913024))
  (func (export "zv_alloc") (param i32) (result i32) (i32.const 4096))
  (func (export "zv_filter") (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32) (i32.const 0))
)
