-- Lua strings cannot grow in place: its idiom for appending is a buffer table.
local parts = {}
local i = 0
while i < 100000 do
    parts[#parts + 1] = tostring(i)
    i = i + 1
end
local s = table.concat(parts)
print(i)
