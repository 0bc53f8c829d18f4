/* Shape, Circle and Arc inherit Base's pure virtual area without overriding it, so they stay
   abstract; Shape adds operators, a conversion, a member template and the friend helper to what
   Base declares. */
class Base {
  int hidden;
public:
  Base(int n);
  virtual ~Base();
  virtual void draw(int x, char *label) const;
  virtual int area() = 0;
  static int count;
  static Base *make();
protected:
  mutable int cache;
};
struct Point { int x; };
class Shape : public Base, private virtual ns::Holder<int> {
public:
  explicit Shape(int);
  inline void draw(int, char *) const;
  void fail() throw(int);
  template <class T> void visit(T);
  Shape &operator+=(const Shape &);
  int operator[](int);
  void *operator new[](unsigned long);
  operator int();
  friend void helper(Shape &);
};
class Circle : public Shape { };
class Arc : public Shape { };
