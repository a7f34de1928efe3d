;; A complete plug-in, with extra exports for the budget tests.
(module
  (memory (export "memory") 1)
  (data (i32.const 1024) "{\"id\":\"basic\",\"name\":\"Basic\",\"kind\":\"filter\",\"params\":{\"radius\":{\"type\":\"number\",\"min\":0,\"max\":100,\"default\":5}},\"overlap\":1}")
  (func (export "zv_abi_version") (result i32) (i32.const 1))
  (func (export "zv_manifest") (result i64) (i64.const 536870913024))
  (func (export "zv_alloc") (param i32) (result i32) (i32.const 4096))
  (func (export "zv_filter") (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32) (i32.const 0))
  ;; Burns five units of fuel per turn of its loop, `n` turns.
  (func (export "burn") (param $n i32) (param i32 i32 i32 i32 i32 i32 i32) (result i32)
    (loop $l (br_if $l (local.tee $n (i32.sub (local.get $n) (i32.const 1)))))
    (i32.const 0))
  (func $deep (export "deep") (param $n i32) (result i32)
    (if (result i32) (i32.eqz (local.get $n)) (then (i32.const 0))
      (else (i32.add (i32.const 1) (call $deep (i32.sub (local.get $n) (i32.const 1)))))))
)
