# Recursive calls counted in a global: the 30th Fibonacci number.
calls = 0

def fib(n):
    global calls
    calls = calls + 1
    return n if n < 2 else fib(n - 1) + fib(n - 2)

print(fib(30), calls)
