;; A plug-in with two parameters that leaves its block as it is.
(module
  (memory (export "memory") 1)
  (data (i32.const 0) "{\"id\":\"b.blur\",\"name\":\"Blur\",\"kind\":\"filter\",\"overlap\":0,\"area\":\"content\",\"params\":{\"radius\":{\"type\":\"number\",\"min\":0,\"max\":50,\"default\":4},\"mode\":{\"type\":\"choice\",\"options\":[\"box\",\"soft\"]}}}")
  (func (export "zv_abi_version") (result i32) (i32.const 1))
  (func (export "zv_manifest") (result i64) (i64.const 820338753536))
  (global $heap (mut i32) (i32.const 65536))
  ;; A bump allocator after the first page; grows the memory as needed, 0 when it cannot.
  (func $alloc (export "zv_alloc") (param $n i32) (result i32)
    (local $p i32) (local $end i32)
    (local.set $p (global.get $heap))
    (local.set $end (i32.add (local.get $p) (i32.and (i32.add (local.get $n) (i32.const 15)) (i32.const -16))))
    (if (i32.gt_u (local.get $end) (i32.mul (memory.size) (i32.const 65536)))
      (then
        (if (i32.eq (memory.grow (i32.sub (i32.shr_u (i32.add (local.get $end) (i32.const 65535)) (i32.const 16)) (memory.size)))
                    (i32.const -1))
          (then (return (i32.const 0))))))
    (global.set $heap (local.get $end))
    (local.get $p))
  (func (export "zv_filter") (param $p i32) (param $len i32) (param $w i32) (param $h i32) (param $d i32)
        (param $fmt i32) (param $q i32) (param $qlen i32) (result i32)
    (i32.const 0)
)
)
