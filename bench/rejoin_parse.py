# Lines built by concatenation and parsed back with re, 300,000 of them.
import re

names = ["north", "south", "east", "west", "centre"]
pattern = re.compile(r"([a-z]+)-[0-9]+: ([0-9]+) units;")
x = 1
total = longest = 0
for _ in range(300000):
    x = (x * 8121 + 28411) % 134456
    line = names[x % 5] + "-" + str(x % 1000) + ": " + str(x % 5000) + " units;"
    m = pattern.fullmatch(line)
    name, amount = m.group(1), m.group(2)
    total = total + int(amount)
    if longest < len(line):
        longest = len(line)
print(total, longest)
