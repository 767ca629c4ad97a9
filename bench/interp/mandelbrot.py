def main():
    total = 0
    for py in range(120):
        ci = -1.5 + 3.0 * py / 120
        for px in range(120):
            cr = -2.0 + 3.0 * px / 120
            zr = 0.0
            zi = 0.0
            it = 0
            while it < 200 and zr * zr + zi * zi <= 4.0:
                t = zr * zr - zi * zi + cr
                zi = 2.0 * zr * zi + ci
                zr = t
                it = it + 1
            total = total + it
    print(total)


main()
