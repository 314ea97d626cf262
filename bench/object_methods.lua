-- Methods updating the fields of a thousand objects, three thousand rounds.
local Particle = {}
Particle.__index = Particle

function Particle.new(vx, vy)
    return setmetatable({x = 0, y = 0, vx = vx, vy = vy, hits = 0}, Particle)
end

function Particle:move()
    self.x = self.x + self.vx
    self.y = self.y + self.vy
    if self.x > 1000 then
        self.x = self.x - 1000
        self.hits = self.hits + 1
    end
end

local seed = 1
local particles = {}
for _ = 1, 1000 do
    seed = (seed * 8121 + 28411) % 134456
    particles[#particles + 1] = Particle.new(seed % 13 + 1, seed % 7)
end
for _ = 1, 3000 do
    for _, p in ipairs(particles) do
        p:move()
    end
end
local sx, sy, sh = 0, 0, 0
for _, p in ipairs(particles) do
    sx = sx + p.x
    sy = sy + p.y
    sh = sh + p.hits
end
print(sx, sy, sh)
