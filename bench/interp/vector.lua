local v = {}
local i = 0
while i < 300000 do
    v[#v + 1] = i % 1000
    i = i + 1
end
local s = 0
i = 0
while i < #v do
    s = s + v[i + 1]
    i = i + 1
end
print(s)
