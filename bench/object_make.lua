-- A thousand objects with two fields and a method, made and updated, three hundred rounds.
local Point = {}
Point.__index = Point

function Point.new(x)
    return setmetatable({x = x, y = 0}, Point)
end

function Point:step(d)
    self.x = self.x + d
    self.y = self.y + self.x
end

local seed = 1
local total = 0
for _ = 1, 300 do
    local points = {}
    for _ = 1, 1000 do
        seed = (seed * 8121 + 28411) % 134456
        points[#points + 1] = Point.new(seed % 100)
    end
    for _, p in ipairs(points) do
        p:step(1)
        p:step(2)
    end
    for _, p in ipairs(points) do
        total = (total + p.y) % 1000003
    end
end
print(total)
