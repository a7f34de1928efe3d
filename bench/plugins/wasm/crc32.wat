;; CRC-32 (bitwise, polynomial 0xEDB88320) over 256 KiB of patterned bytes.
(module
  (memory 16)
  (func (export "run") (result i32)
    (local $i i32) (local $crc i32) (local $k i32)
    (block $filled (loop $fill
      (br_if $filled (i32.ge_u (local.get $i) (i32.const 262144)))
      (i32.store8 (local.get $i) (i32.mul (local.get $i) (i32.const 31)))
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br $fill)))
    (local.set $crc (i32.const -1))
    (local.set $i (i32.const 0))
    (block $done (loop $bytes
      (br_if $done (i32.ge_u (local.get $i) (i32.const 262144)))
      (local.set $crc (i32.xor (local.get $crc) (i32.load8_u (local.get $i))))
      (local.set $k (i32.const 8))
      (loop $bits
        (local.set $crc (i32.xor (i32.shr_u (local.get $crc) (i32.const 1))
                                 (i32.and (i32.const 0xEDB88320) (i32.sub (i32.const 0) (i32.and (local.get $crc) (i32.const 1))))))
        (br_if $bits (local.tee $k (i32.sub (local.get $k) (i32.const 1)))))
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br $bytes)))
    (i32.xor (local.get $crc) (i32.const -1))))
