;; A 3 x 3 box blur of a 2048 x 2048 block of 32-bit floats (4 MP), from a buffer at 0 into one
;; after it; returns the bits of one result value.
(module
  (memory 512)
  (func (export "run") (result i32)
    (local $x i32) (local $y i32) (local $at i32) (local $i i32) (local $sum f32)
    (block $filled (loop $fill
      (br_if $filled (i32.ge_u (local.get $i) (i32.const 4194304)))
      (f32.store (i32.shl (local.get $i) (i32.const 2))
        (f32.convert_i32_u (i32.and (i32.mul (local.get $i) (i32.const 2654435761)) (i32.const 255))))
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br $fill)))
    (local.set $y (i32.const 1))
    (block $rows_done (loop $rows
      (br_if $rows_done (i32.ge_u (local.get $y) (i32.const 2047)))
      (local.set $x (i32.const 1))
      (block $cols_done (loop $cols
        (br_if $cols_done (i32.ge_u (local.get $x) (i32.const 2047)))
        (local.set $at (i32.shl (i32.add (i32.shl (local.get $y) (i32.const 11)) (local.get $x)) (i32.const 2)))
        (local.set $sum (f32.load offset=0 (i32.sub (local.get $at) (i32.const 8196))))
        (local.set $sum (f32.add (local.get $sum) (f32.load (i32.sub (local.get $at) (i32.const 8192)))))
        (local.set $sum (f32.add (local.get $sum) (f32.load (i32.sub (local.get $at) (i32.const 8188)))))
        (local.set $sum (f32.add (local.get $sum) (f32.load (i32.sub (local.get $at) (i32.const 4)))))
        (local.set $sum (f32.add (local.get $sum) (f32.load (local.get $at))))
        (local.set $sum (f32.add (local.get $sum) (f32.load offset=4 (local.get $at))))
        (local.set $sum (f32.add (local.get $sum) (f32.load offset=8188 (local.get $at))))
        (local.set $sum (f32.add (local.get $sum) (f32.load offset=8192 (local.get $at))))
        (local.set $sum (f32.add (local.get $sum) (f32.load offset=8196 (local.get $at))))
        (f32.store offset=16777216 (local.get $at) (f32.div (local.get $sum) (f32.const 9)))
        (local.set $x (i32.add (local.get $x) (i32.const 1)))
        (br $cols)))
      (local.set $y (i32.add (local.get $y) (i32.const 1)))
      (br $rows)))
    (i32.load offset=16777216 (i32.const 41000))))
