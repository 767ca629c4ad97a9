-- A million lines printed: the cost of print itself.
for i = 0, 999999 do
    print(i)
end
