# Methods updating the fields of a thousand objects, three thousand rounds.
class Particle:
    def __init__(self, vx, vy):
        self.x = 0
        self.y = 0
        self.vx = vx
        self.vy = vy
        self.hits = 0

    def move(self):
        self.x = self.x + self.vx
        self.y = self.y + self.vy
        if self.x > 1000:
            self.x = self.x - 1000
            self.hits = self.hits + 1

seed = 1
particles = []
for _ in range(1000):
    seed = (seed * 8121 + 28411) % 134456
    particles.append(Particle(seed % 13 + 1, seed % 7))
for _ in range(3000):
    for p in particles:
        p.move()
sx = sy = sh = 0
for p in particles:
    sx = sx + p.x
    sy = sy + p.y
    sh = sh + p.hits
print(sx, sy, sh)
