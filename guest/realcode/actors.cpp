// C++ as game code writes it: a class hierarchy of actors updated through
// virtual calls, a component with a pure interface, objects placed in a pool
// of their own, a small templated container and a visitor over shapes. No
// exceptions, no RTTI and no library: the program links bare.
#include <stdint.h>

extern "C" {
#include "program.h"
}

// The C++ ABI calls this when a pure virtual function is reached. Vtables of abstract classes
// refer to it, so a program without the C++ runtime has to supply it, and it must not return.
extern "C" void __cxa_pure_virtual() {
  for (;;) {
  }
}

namespace {

template <typename T, int N>
class FixedVector {
 public:
  bool push(const T& v) {
    if (size_ == N) return false;
    items_[size_++] = v;
    return true;
  }
  int size() const { return size_; }
  T& operator[](int i) { return items_[i]; }
  const T& operator[](int i) const { return items_[i]; }
  // Stable as long as less is strict: an equal item never moves past an earlier one. The copy in v
  // is needed because the shifting overwrites slot i.
  template <typename Less>
  void insertion_sort(Less less) {
    for (int i = 1; i < size_; ++i) {
      T v = items_[i];
      int j = i - 1;
      while (j >= 0 && less(v, items_[j])) {
        items_[j + 1] = items_[j];
        --j;
      }
      items_[j + 1] = v;
    }
  }

 private:
  T items_[N];
  int size_ = 0;
};

struct Vec2 {
  int32_t x = 0, y = 0;
  Vec2 operator+(const Vec2& o) const { return Vec2{x + o.x, y + o.y}; }
  Vec2 operator*(int32_t s) const { return Vec2{x * s, y * s}; }
};

class Listener {
 public:
  virtual void notify(uint32_t what, int32_t value) = 0;
  virtual ~Listener() = default;
};

class Tally : public Listener {
 public:
  void notify(uint32_t what, int32_t value) override {
    // Depends on the order of the calls and wraps modulo 2^32. The first hit of program_main
    // leaves a Walker at 39, giving 0 * 31 + 1 * 7 + 39 = 46.
    sum_ = sum_ * 31 + what * 7 + static_cast<uint32_t>(value);
    ++count_;
  }
  uint32_t sum() const { return sum_; }
  uint32_t count() const { return count_; }

 private:
  uint32_t sum_ = 0, count_ = 0;
};

class Actor {
 public:
  Actor(Vec2 p, int32_t hp, Listener* l) : pos_(p), hp_(hp), listener_(l) {}
  virtual ~Actor() = default;
  virtual void update(uint32_t tick) = 0;
  // 1 to 4, from the low two bits of the target's hit points.
  virtual int32_t damage_to(const Actor& other) const { return (other.hp_ & 3) + 1; }
  virtual uint32_t kind() const = 0;
  virtual void hit(int32_t amount) {
    // The listener gets the value after the hit, which may be below zero. It is not owned and has
    // to outlive the actor.
    hp_ -= amount;
    if (listener_) listener_->notify(kind(), hp_);
  }
  bool alive() const { return hp_ > 0; }
  Vec2 pos() const { return pos_; }
  int32_t hp() const { return hp_; }

 protected:
  Vec2 pos_;
  int32_t hp_;
  Listener* listener_;
};

class Walker : public Actor {
 public:
  Walker(Vec2 p, int32_t hp, Listener* l, Vec2 step) : Actor(p, hp, l), step_(step) {}
  void update(uint32_t tick) override {
    pos_ = pos_ + step_;
    // A quarter turn after the move on every 16th tick, tick 0 included: (1, 0) becomes (0, 1),
    // then (-1, 0).
    if ((tick & 15) == 0) step_ = Vec2{-step_.y, step_.x};
  }
  uint32_t kind() const override { return 1; }

 protected:
  Vec2 step_;
};

class Runner : public Walker {
 public:
  using Walker::Walker;
  void update(uint32_t tick) override {
    Walker::update(tick);
    // Walker::update may just have turned the step, so on such a tick the two moves are at right
    // angles.
    pos_ = pos_ + step_;  // twice as fast
  }
  uint32_t kind() const override { return 2; }
  int32_t damage_to(const Actor& other) const override { return Walker::damage_to(other) * 2; }
};

class Turret : public Actor {
 public:
  Turret(Vec2 p, int32_t hp, Listener* l) : Actor(p, hp, l) {}
  // Five ticks add 0 + 1 + 2 + 3 + 4 = 10, so damage_to grows by one every five ticks until its
  // cap of 9.
  void update(uint32_t tick) override { charge_ += static_cast<int32_t>(tick % 5); }
  uint32_t kind() const override { return 3; }
  int32_t damage_to(const Actor&) const override {
    const int32_t d = charge_ / 10;
    return d > 9 ? 9 : d;
  }
  // Halving truncates: a hit of 1 costs nothing but still notifies the listener.
  void hit(int32_t amount) override { Actor::hit(amount / 2); }

 private:
  int32_t charge_ = 0;
};

// A pool that constructs actors in place.
alignas(8) unsigned char pool[4096];
unsigned pool_used = 0;
void* pool_alloc(unsigned size) {
  // Rounding up to 8 keeps the next object aligned: 20 bytes take 24.
  size = (size + 7u) & ~7u;
  if (pool_used + size > sizeof pool) return nullptr;
  void* p = pool + pool_used;
  pool_used += size;
  return p;
}

}  // namespace

void* operator new(__SIZE_TYPE__, void* p) noexcept { return p; }
// Virtual destructors make the compiler refer to operator delete, so it must exist. Pool memory is
// not given back piece by piece.
void operator delete(void*) noexcept {}
void operator delete(void*, __SIZE_TYPE__) noexcept {}

namespace {

template <typename T, typename... A>
T* make(A... args) {
  void* p = pool_alloc(sizeof(T));
  return p ? new (p) T(args...) : nullptr;
}

struct Circle;
struct Box;
class ShapeVisitor {
 public:
  virtual void visit(const Circle&) = 0;
  virtual void visit(const Box&) = 0;
  virtual ~ShapeVisitor() = default;
};
struct Shape {
  virtual void accept(ShapeVisitor& v) const = 0;
  virtual ~Shape() = default;
};
struct Circle : Shape {
  int32_t r;
  explicit Circle(int32_t radius) : r(radius) {}
  // The static type of *this picks the visit overload, which completes the double dispatch without
  // RTTI.
  void accept(ShapeVisitor& v) const override { v.visit(*this); }
};
struct Box : Shape {
  int32_t w, h;
  Box(int32_t width, int32_t height) : w(width), h(height) {}
  void accept(ShapeVisitor& v) const override { v.visit(*this); }
};
class AreaSum : public ShapeVisitor {
 public:
  // 355/113 stands for pi. Multiplying first keeps the precision: radius 3 gives 3195 / 113 = 28.
  // A radius above 2459 would overflow.
  void visit(const Circle& c) override { area += 355 * c.r * c.r / 113; }
  void visit(const Box& b) override { area += b.w * b.h; }
  int32_t area = 0;
};
class Perimeter : public ShapeVisitor {
 public:
  void visit(const Circle& c) override { total += 710 * c.r / 113; }
  void visit(const Box& b) override { total += 2 * (b.w + b.h); }
  int32_t total = 0;
};

}  // namespace

extern "C" uint32_t program_main(uint32_t* results) {
  for (int i = 0; i < kResultWords; ++i) results[i] = 0;
  pool_used = 0;
  Tally tally;
  FixedVector<Actor*, 24> actors;
  for (int i = 0; i < 24; ++i) {
    const Vec2 p{i * 10, (i * 7) % 50};
    Actor* a = nullptr;
    switch (i % 3) {
      case 0: a = make<Walker>(p, 40 + i, &tally, Vec2{1, 0}); break;
      case 1: a = make<Runner>(p, 30 + i, &tally, Vec2{0, 1}); break;
      default: a = make<Turret>(p, 60, &tally); break;
    }
    // The loops below dereference every entry, so all the actors have to fit in the pool.
    actors.push(a);
  }
  for (uint32_t tick = 0; tick < 200; ++tick) {
    for (int i = 0; i < actors.size(); ++i)
      if (actors[i]->alive()) actors[i]->update(tick);
    if (tick % 10 == 9) {
      for (int i = 0; i < actors.size(); ++i) {
        Actor* a = actors[i];
        // As 5 and 24 share no factor, each actor is the target of exactly one other: 0 hits 3, 3
        // hits 18. Hits land at once, so later attackers see the lowered hit points.
        Actor* b = actors[(i * 5 + 3) % actors.size()];
        if (a != b && a->alive() && b->alive()) b->hit(a->damage_to(*b));
      }
    }
  }
  uint32_t pos_sig = 0, alive = 0;
  for (int i = 0; i < actors.size(); ++i) {
    // Taken in creation order, so it has to come before the sort.
    pos_sig = pos_sig * 131 + static_cast<uint32_t>(actors[i]->pos().x) * 3 + static_cast<uint32_t>(actors[i]->pos().y);
    alive += actors[i]->alive() ? 1 : 0;
  }
  results[0] = pos_sig;
  results[1] = alive;
  results[2] = tally.sum();
  results[3] = tally.count();
  actors.insertion_sort([](const Actor* a, const Actor* b) { return a->hp() < b->hp(); });
  uint32_t order = 0;
  for (int i = 0; i < actors.size(); ++i)
    order = order * 29 + actors[i]->kind() + static_cast<uint32_t>(actors[i]->hp());
  results[4] = order;
  results[5] = pool_used ? static_cast<uint32_t>(actors.size()) : 0;

  const Circle c1(3), c2(10);
  const Box b1(4, 5), b2(12, 1);
  const Shape* shapes[] = {&c1, &b1, &c2, &b2};
  AreaSum area;
  Perimeter perimeter;
  ShapeVisitor* visitors[] = {&area, &perimeter};
  for (ShapeVisitor* v : visitors)
    for (const Shape* s : shapes) s->accept(*v);
  results[6] = static_cast<uint32_t>(area.area);
  results[7] = static_cast<uint32_t>(perimeter.total);
  // Placement new leaves destruction to the caller. It runs while tally still exists, and the next
  // run rewinds the pool.
  for (int i = 0; i < actors.size(); ++i) actors[i]->~Actor();
  return results[0];
}
