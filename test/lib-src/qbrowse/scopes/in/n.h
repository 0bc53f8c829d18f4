/*
 * Nests a class template two namespaces deep, reaches it again through the alias io, then declares
 * C-linkage functions and plain types.
 */
namespace outer {
namespace inner {
template <class T> class Box {
public:
  class Lid { int hinge; };
  struct { int a; } anon;
  enum Color { red, green };
  typedef int size_type;
};
}
namespace io = outer::inner;
void io::Box::open() { }
}
extern "C" {
int c_function(void);
}
extern "C" int c_single(char);
typedef unsigned long ulong;
enum Mode { fast, slow };
struct Plain { union { int i; } u; };
