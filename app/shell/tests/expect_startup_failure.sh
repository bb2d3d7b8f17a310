#!/bin/sh
# Runs the program built without its page and checks that start-up fails
# with exit status 101 and exactly one line on standard error.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$1" 2>"$err" >/dev/null
status=$?
lines=$(wc -l <"$err")
cat "$err"
[ "$status" -eq 101 ] || { echo "exit status $status, expected 101"; exit 1; }
[ "$lines" -eq 1 ] || { echo "$lines lines on standard error, expected 1"; exit 1; }
echo "start-up failure: 1 passed, 0 failed"
