// Defines Shape's constructor and draw, the friend helper, and Base's static count.
Shape::Shape(int size) : Base(size) {}
void Shape::draw(int px, char *name) const {}
void helper(Shape &s) {}
int Base::count = 0;
