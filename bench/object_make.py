# A thousand objects with two fields and a method, made and updated, three hundred rounds.
class Point:
    def __init__(self, x):
        self.x = x
        self.y = 0

    def step(self, d):
        self.x = self.x + d
        self.y = self.y + self.x

seed = 1
total = 0
for _ in range(300):
    points = []
    for _ in range(1000):
        seed = (seed * 8121 + 28411) % 134456
        points.append(Point(seed % 100))
    for p in points:
        p.step(1)
        p.step(2)
    for p in points:
        total = (total + p.y) % 1000003
print(total)
