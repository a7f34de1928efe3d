;; zv_alloc returns a block that ends past the memory.
(module
  (memory (export "memory") 1)
  (data (i32.const 0) "{\"id\":\"outside\",\"name\":\"outside\",\"kind\":\"filter\",\"overlap\":0,\"area\":\"content\",\"params\":{}}")
  (func (export "zv_abi_version") (result i32) (i32.const 1))
  (func (export "zv_manifest") (result i64) (i64.const 386547056640))
  (func (export "zv_alloc") (param i32) (result i32) (i32.const 65000))
  (func (export "zv_filter") (param $p i32) (param $len i32) (param $w i32) (param $h i32) (param $d i32)
        (param $fmt i32) (param $q i32) (param $qlen i32) (result i32)
    (i32.const 0)
)
)
