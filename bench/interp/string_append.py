def main():
    s = ""
    i = 0
    while i < 100000:
        s += str(i)
        i = i + 1
    print(i)


main()
