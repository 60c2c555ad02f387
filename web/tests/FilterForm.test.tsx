import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { FilterErrorSummary, FilterForm } from '@/components/FilterForm';
import { MAX_TAGS, defaultFilterForm } from '@/lib/filters';
import { FILTER_FIELDS, type SearchFilters } from '@/lib/types';

function Harness({ onSubmit }: { onSubmit: (f: SearchFilters) => void }) {
  const [form, setForm] = useState(defaultFilterForm(new Date(2024, 0, 1)));
  return (
    <FilterForm value={form} onChange={setForm} onSubmit={onSubmit}>
      <div className="form-actions">
        <button type="submit">Buscar</button>
        <FilterErrorSummary />
      </div>
    </FilterForm>
  );
}

function setup() {
  const onSubmit = vi.fn<(f: SearchFilters) => void>();
  const user = userEvent.setup({ delay: null });
  render(<Harness onSubmit={onSubmit} />);
  return { onSubmit, user };
}

async function replace(user: ReturnType<typeof userEvent.setup>, label: string, text: string) {
  const input = screen.getByLabelText(label);
  await user.clear(input);
  if (text) await user.type(input, text);
}

describe('FilterForm', () => {
  it('sends what a person set in every kind of field, as one complete filter set', async () => {
    const { onSubmit, user } = setup();
    await replace(user, 'Desde el año', '1985');
    await replace(user, 'Hasta el año', '1999');
    await replace(user, 'Have máximo', '300');
    await replace(user, 'Precio máximo', '25,50');
    await replace(user, 'Valoración mínima', '3.5');
    await replace(user, 'Tope de resultados', '');
    await user.type(screen.getByLabelText('Países incluidos'), 'Spain{Enter}');
    await user.type(screen.getByLabelText('Países excluidos'), 'UK');
    await user.click(screen.getByLabelText('Vinyl'));
    await user.type(screen.getByLabelText('Otros términos de formato'), 'LP{Enter}');
    await user.click(screen.getByLabelText('Folk, World, & Country'));
    await user.type(screen.getByLabelText('Estilos (todos requeridos)'), 'Flamenco{Enter}Rumba{Enter}');
    await user.click(screen.getByLabelText('Estilos estrictos'));
    await user.type(screen.getByLabelText('Estilos excluidos'), 'Schlager{Enter}');
    await user.click(screen.getByLabelText('Solo en venta'));
    await user.selectOptions(screen.getByLabelText('Vídeos de YouTube'), 'Si');
    await user.selectOptions(screen.getByLabelText('Orden'), 'year');
    await user.selectOptions(screen.getByLabelText('Tipo'), 'master');
    await user.click(screen.getByLabelText('Excluir «Various»'));
    // The excluded country was typed but never confirmed with Enter: leaving the field adds it.
    await user.click(screen.getByRole('button', { name: 'Buscar' }));

    expect(onSubmit).toHaveBeenCalledTimes(1);
    const f = onSubmit.mock.calls[0][0];
    expect(Object.keys(f)).toEqual(FILTER_FIELDS.map(([k]) => k));
    expect(f).toMatchObject({
      year_start: 1985,
      year_end: 1999,
      have_max: 300,
      precio_maximo: 25.5,
      rating_min: 3.5,
      tope_resultados: 0,
      countries_selected: ['Spain'],
      exclude_countries: ['UK'],
      formats_selected: ['Vinyl', 'LP'],
      genres: ['Folk, World, & Country'],
      styles: ['Flamenco', 'Rumba'],
      strict_style: true,
      exclude_styles: ['Schlager'],
      solo_en_venta: true,
      youtube_status: 'Si',
      sort_by: 'year',
      type_selected: 'master',
      exclude_various: true,
      sin_anyo: false,
    });
  });

  it('shows the reason on the field and sends nothing while a value is not valid', async () => {
    const { onSubmit, user } = setup();
    await replace(user, 'Desde el año', '1990.5');
    await replace(user, 'Precio mínimo', 'barato');
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    expect(onSubmit).not.toHaveBeenCalled();
    expect(screen.getByLabelText('Desde el año')).toHaveAttribute('aria-invalid', 'true');
    expect(screen.getByText('Escribe un número entero, sin decimales (por ejemplo 1000 o 1.000)')).toBeTruthy();
    expect(screen.getByText('Escribe un número con cifras y, si hace falta, coma decimal (por ejemplo 12,50)')).toBeTruthy();
    // Said beside the button, and the first wrong field is where the person is taken.
    expect(screen.getByRole('alert').closest('.form-actions')).toContainElement(screen.getByRole('button', { name: 'Buscar' }));
    expect(screen.getByRole('alert').textContent).toMatch(/2 campos/);
    expect(screen.getByLabelText('Desde el año')).toHaveFocus();

    await replace(user, 'Desde el año', '1990');
    await replace(user, 'Precio mínimo', '');
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onSubmit.mock.calls[0][0].year_start).toBe(1990);
  });

  it('"Sin año" disables the year range and is sent as the switch', async () => {
    const { onSubmit, user } = setup();
    await user.click(screen.getByLabelText('Sin año'));
    expect(screen.getByLabelText('Desde el año')).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    expect(onSubmit.mock.calls[0][0].sin_anyo).toBe(true);
  });

  it('refuses a list longer than its bound beside the list, and takes it once shortened', async () => {
    const { onSubmit, user } = setup();
    const field = screen.getByLabelText('Estilos (todos requeridos)');
    await user.type(field, Array.from({ length: MAX_TAGS + 1 }, (_, i) => `s${i}{Enter}`).join(''));
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    expect(onSubmit).not.toHaveBeenCalled();
    expect(field).toHaveAttribute('aria-invalid', 'true');
    expect(field).toHaveFocus();
    expect(document.getElementById(field.getAttribute('aria-describedby') ?? '')?.textContent).toBe(`Como mucho ${MAX_TAGS} estilos`);
    expect(screen.getByRole('alert').textContent).toMatch(/hay un campo/);
    await user.click(screen.getByRole('button', { name: 'Quitar s0' }));
    expect(field).not.toHaveAttribute('aria-invalid');
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    expect(onSubmit.mock.calls[0][0].styles).toHaveLength(MAX_TAGS);
  });

  it('removes a list entry with its own button', async () => {
    const { onSubmit, user } = setup();
    await user.type(screen.getByLabelText('Países incluidos'), 'Spain{Enter}France{Enter}');
    await user.click(screen.getByRole('button', { name: 'Quitar Spain' }));
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    expect(onSubmit.mock.calls[0][0].countries_selected).toEqual(['France']);
  });
});
