local total = 0
for py = 0, 119 do
    local ci = -1.5 + 3.0 * py / 120
    for px = 0, 119 do
        local cr = -2.0 + 3.0 * px / 120
        local zr = 0.0
        local zi = 0.0
        local it = 0
        while it < 200 and zr * zr + zi * zi <= 4.0 do
            local t = zr * zr - zi * zi + cr
            zi = 2.0 * zr * zi + ci
            zr = t
            it = it + 1
        end
        total = total + it
    end
end
print(total)
