# Recursive calls counted in a global: the 32nd Fibonacci number.
calls = 0

def fib(n):
    global calls
    calls = calls + 1
    return n if n < 2 else fib(n - 1) + fib(n - 2)

print(fib(32), calls)
