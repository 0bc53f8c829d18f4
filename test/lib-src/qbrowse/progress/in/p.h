/* A class with private members only, followed by a global int. */
class K {
  int a;
  void f();
};
int g;
