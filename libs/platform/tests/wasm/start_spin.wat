;; A module whose start function never returns.
(module
  (memory (export "memory") 1)
  (func $forever (loop $l (br $l)))
  (start $forever))
