-- Recursive calls counted in a global: the 32nd Fibonacci number.
calls = 0

function fib(n)
    calls = calls + 1
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end

print(fib(32), calls)
