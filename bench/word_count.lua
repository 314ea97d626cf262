-- Counting the words of a text of 300,000 words in a table keyed by strings.
local pieces = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
    "iota", "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi"}
local x = 1
local parts = {}
for _ = 1, 300000 do
    x = (x * 8121 + 28411) % 134456
    parts[#parts + 1] = pieces[x % 16 + 1]
    parts[#parts + 1] = " "
    parts[#parts + 1] = tostring(x % 50)
    parts[#parts + 1] = (x % 9 == 0) and "\n" or " "
end
local text = table.concat(parts)
local counts, size = {}, 0
for word in string.gmatch(text, "([^ \n]*)[ \n]") do
    local n = counts[word]
    if n then counts[word] = n + 1 else counts[word] = 1 size = size + 1 end
end
-- the text ends with a separator: the last field is empty
local tail = string.match(text, "[^ \n]*$")
if counts[tail] then counts[tail] = counts[tail] + 1 else counts[tail] = 1 size = size + 1 end
local total = 0
for _, n in pairs(counts) do total = total + n end
print(size, total, counts["alpha"], counts["7"])
