-- Lines built by concatenation and parsed back with string patterns, 300,000 of them.
local names = {"north", "south", "east", "west", "centre"}
local x = 1
local total, longest = 0, 0
for _ = 1, 300000 do
    x = (x * 8121 + 28411) % 134456
    local line = names[x % 5 + 1] .. "-" .. tostring(x % 1000) .. ": " .. tostring(x % 5000) .. " units;"
    local name, amount = string.match(line, "^([a-z]+)%-[0-9]+: ([0-9]+) units;$")
    total = total + tonumber(amount)
    if longest < #line then longest = #line end
end
print(total, longest)
