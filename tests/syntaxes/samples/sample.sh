#!/bin/sh
# greet everyone
for name in "$@"; do
    echo 'hello' "$name" ${HOME}
done
