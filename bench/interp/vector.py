def main():
    v = []
    i = 0
    while i < 300000:
        v.append(i % 1000)
        i = i + 1
    s = 0
    i = 0
    while i < len(v):
        s = s + v[i]
        i = i + 1
    print(s)


main()
