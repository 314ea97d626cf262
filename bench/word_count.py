# Counting the words of a text of 300,000 words in a dict keyed by strings.
import re

pieces = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
          "iota", "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi"]
x = 1
parts = []
for _ in range(300000):
    x = (x * 8121 + 28411) % 134456
    parts.append(pieces[x % 16])
    parts.append(" ")
    parts.append(str(x % 50))
    parts.append("\n" if x % 9 == 0 else " ")
text = "".join(parts)
counts = {}
for word in re.split("[ \n]", text):
    if word in counts:
        counts[word] = counts[word] + 1
    else:
        counts[word] = 1
total = 0
for word, n in counts.items():
    total = total + n
print(len(counts), total, counts["alpha"], counts["7"])
