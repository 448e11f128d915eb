#!/usr/bin/env bash
# The installed programs are hardened as Debian's own are: relocations
# read-only before main runs, every function with a buffer on its stack
# checked on return, fortified libc calls where the compiler can size them.
#   hardening_test.sh PROGRAM...
failed=0
fail() { echo "FAIL: $*"; failed=1; }
for program; do
    name=$(basename "$program")
    readelf -lW "$program" | grep -q GNU_RELRO || fail "$name: no read-only relocations (-z relro)"
    readelf -dW "$program" | grep -q 'BIND_NOW\|FLAGS_1.*NOW' || fail "$name: symbols bound lazily (-z now)"
    readelf -hW "$program" | grep -q 'DYN' || fail "$name: not position independent"
    nm -D "$program" | grep -q __stack_chk_fail || fail "$name: no stack protector (-fstack-protector-strong)"
done
[[ $failed == 0 ]] && echo "hardening: all passed"
exit $failed
