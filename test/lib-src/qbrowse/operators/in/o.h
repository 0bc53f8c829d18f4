/* Overloads call, array delete, comparison and shift-assignment; the friend plus returns its first
   operand. */
class Op {
public:
  int operator()(int);
  void operator delete[](void *);
  bool operator<(const Op &) const;
  Op &operator<<=(int);
  friend Op operator+(const Op &, const Op &);
};
Op operator+(const Op &a, const Op &b) { return a; }
