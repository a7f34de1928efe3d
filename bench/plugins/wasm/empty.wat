;; No work: measures the peer's start-up, subtracted from its other runs.
(module (func (export "run") (result i32) (i32.const 0)))
