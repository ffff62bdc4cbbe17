CREATE TABLE items (id INTEGER, label VARCHAR(30), price FLOAT, stock SMALLINT, big LARGEINT);
INSERT INTO items VALUES (1, 'bolt', 0.25, 100, 10000000000);
INSERT INTO items VALUES (2, 'nut', 3, 250, -5);
INSERT INTO items VALUES (3, 'washer', 1.5, 0, 0);
INSERT INTO items (id, label) VALUES (4, 'spring');
SELECT * FROM items;
SELECT * FROM items WHERE price > 1;
SELECT * FROM items WHERE label LIKE 'n%' OR stock = 0;
SELECT * FROM items WHERE id IN (1, 3);
