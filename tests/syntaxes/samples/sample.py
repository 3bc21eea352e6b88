#!/usr/bin/env python3
"""A docstring
over two lines."""
@decorator
def f(x):  # note
    return None if x else 'n' + "s" + str(3)
