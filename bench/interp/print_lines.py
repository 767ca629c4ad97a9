# A million lines printed: the cost of print itself.
for i in range(1000000):
    print(i)
